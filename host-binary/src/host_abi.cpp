// libzun_host.so: the C ABI of zun/host.h over the host's own readers, runs, check and
// refutation. Nothing here decides anything: each function hands its arguments to the code the
// zun command runs and takes the answer back across the boundary.
#include "zun/host.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "challenges/satisfiability/challenge.hpp"
#include "io/challenge_file.hpp"
#include "io/generated_instance.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/plugin_call.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/refutation.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/verify.hpp"
#include "runtime/waiting_worker.hpp"

// Holds C++ challenge, plug-in, cancellation and run objects in structs that C callers see as
// opaque pointers. Entry points that can fail first put a null, zero or none-found default in
// their outputs, then work inside guarded, which turns exceptions into a zun_error. A formula
// comes from a file, from clause arrays or from the generator, and the checks, propagation and
// runs then read it as const. A run goes through the plug-in's worker object and leaves a run
// object, whose counts, solution and text can be read until it is freed. Runs that name interrupt
// signals share two process-wide variables with the signal handler, so the order in which
// SignalCatch sets them matters.
struct zun_host_formula {
  zun::satisfiability::Challenge challenge;
  bool json = false;
};

struct zun_host_plugin {
  std::unique_ptr<zun::host::PluginLibrary> library;
  // Built from a reference to *library, so it is declared after it: members are destroyed in
  // reverse order, and the worker goes first even when a half-finished open is unwound.
  std::unique_ptr<zun::host::WaitingWorker> worker;
};

struct zun_host_cancel {
  // A run is handed the address of this member, so the object must stay alive until every run
  // using it has returned.
  zun::host::Cancellation cancellation;
};

struct zun_host_run {
  // The solution and text functions return pointers into this result, so it must not change once
  // the run has been handed out.
  zun::host::RunResult result;
};

namespace {

using zun::host::make_host_error;
using zun::satisfiability::Literal;

using zun::host::Outcome;

// The ABI's numbers of the outcomes, which stay as published whatever order the host's table has.
constexpr std::pair<uint32_t, Outcome> outcome_codes[] = {
    {ZUN_HOST_SOLVED, Outcome::solved},
    {ZUN_HOST_UNSOLVED, Outcome::unsolved},
    {ZUN_HOST_FUEL_EXHAUSTED, Outcome::fuel_exhausted},
    {ZUN_HOST_CRASHED, Outcome::crashed},
    {ZUN_HOST_OUT_OF_MEMORY, Outcome::out_of_memory},
    {ZUN_HOST_TIMED_OUT, Outcome::timed_out},
    {ZUN_HOST_INVALID_CHALLENGE, Outcome::invalid_challenge},
    {ZUN_HOST_PLUGIN_ERROR, Outcome::plugin_error},
    {ZUN_HOST_INTERRUPTED, Outcome::interrupted},
    {ZUN_HOST_UNSATISFIABLE, Outcome::unsatisfiable},
    {ZUN_HOST_INVALID_INPUT, Outcome::invalid_input},
    {ZUN_HOST_SOLVER_ERROR, Outcome::solver_error},
    {ZUN_HOST_WRONG, Outcome::wrong},
};

// Searches the table by its second column, while zun_host_outcome_name searches the same rows by
// the first. One row per outcome therefore serves both directions.
uint32_t outcome_code(Outcome outcome) {
  for (const auto& [code, end] : outcome_codes)
    if (end == outcome)
      return code;
  return ZUN_HOST_PLUGIN_ERROR; // not reached: every outcome has its code
}

// The error for a failure without memory even for its message: static, its release does nothing.
zun_error no_memory{"not enough memory", [](zun_error*) {}};

// Runs body and turns whatever it throws into the error the caller owns: nothing thrown crosses
// the C boundary.
template <class Body> zun_error* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand first. Building a new
    // message here could fail for the same lack of memory.
    return &no_memory;
  } catch (const std::exception& fault) {
    // Making the error may throw as well, and an exception leaving this noexcept function would
    // end the process, so the inner try falls back to the static error.
    try {
      return make_host_error(fault.what());
    } catch (...) {
      return &no_memory;
    }
  }
}

// 2^31 - 1 = 2147483647: both this number and its negation fit a 32-bit literal.
constexpr std::uint64_t max_variables = std::numeric_limits<std::int32_t>::max();

// The waiting worker's program, installed beside this library; empty when it is not there (the
// waiting worker is then a copy of the host).
std::string waiting_worker_program() {
  // dladdr maps the address of a function defined here to the file it was loaded from, which gives
  // the library's own path wherever it is installed.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&zun_host_abi_version), &self) == 0 ||
      self.dli_fname == nullptr)
    return {};
  std::string program = self.dli_fname;
  // Keeps the directory with its slash: "/opt/lib/libzun_host.so" becomes "/opt/lib/". With no
  // slash in the name, npos + 1 wraps to 0 and the whole name is erased, leaving a bare relative
  // program name.
  program.erase(program.find_last_of('/') + 1);
  program += "zun-waiting-worker";
  return access(program.c_str(), X_OK) == 0 ? program : std::string();
}

// The run that signals in zun_host_run_options.interrupt_signals end, and the signal that came.
std::atomic<zun::host::Cancellation*> signalled_run{nullptr};
// A type a signal handler may write. 0 means that no signal has come since the last reset; the
// value outlives the SignalCatch, because the run reads it afterwards.
volatile std::sig_atomic_t arrived_signal = 0;

void end_signalled_run(int signal) {
  arrived_signal = signal;
  // The pointer is loaded once and tested, as it is null while no run is registered. A second
  // signal cancels again and overwrites the number, so the last one to arrive is reported.
  if (zun::host::Cancellation* cancellation = signalled_run.load())
    cancellation->cancel(); // an atomic store and a write: safe in a handler
}

// Catches the signals of mask for as long as it lives, ending cancellation's run at the first.
class SignalCatch {
public:
  SignalCatch(std::uint64_t mask, zun::host::Cancellation* cancellation) : mask_(mask) {
    if (mask_ == 0)
      return;
    // The number is reset and the cancellation published before any handler is installed. A signal
    // can land right after the first sigaction; in the other order it could find a null pointer
    // and cancel nothing, or have its number wiped.
    arrived_signal = 0;
    signalled_run = cancellation;
    // Zero-initialised, so sa_flags lacks SA_RESTART, and a blocking system call may return with
    // EINTR when a caught signal arrives.
    struct sigaction catching {};
    catching.sa_handler = end_signalled_run;
    sigemptyset(&catching.sa_mask);
    // Signal s is bit s - 1: SIGINT (2) is mask value 2, SIGTERM (15) is 16384. Where sigaction
    // refuses, as for SIGKILL, the bit is dropped so that the destructor does not restore a
    // handler that was never saved.
    for (int signal = 1; signal <= 64; ++signal)
      if (caught(signal) && sigaction(signal, &catching, &previous_[signal - 1]) != 0)
        mask_ &= ~(std::uint64_t{1} << (signal - 1));
  }
  ~SignalCatch() {
    // Runs also when the run throws. Bits still set in mask_ are exactly the signals whose old
    // handler was saved; they are put back before the pointer is cleared, so a signal arriving
    // meanwhile still reaches a live cancellation.
    for (int signal = 1; signal <= 64; ++signal)
      if (caught(signal))
        sigaction(signal, &previous_[signal - 1], nullptr);
    signalled_run = nullptr;
  }
  // A copy would restore the saved handlers a second time, possibly over ones installed since.
  SignalCatch(const SignalCatch&) = delete;
  SignalCatch& operator=(const SignalCatch&) = delete;

private:
  // The shift binds tighter than &. With mask 2, signal 2 gives 2 >> 1 & 1 = 1 and signal 1 gives
  // 2 & 1 = 0. signal must lie in 1..64.
  bool caught(int signal) const { return (mask_ >> (signal - 1) & 1) != 0; }
  std::uint64_t mask_;
  // Slot s - 1 holds the former action of signal s, and means something only while bit s - 1 of
  // mask_ is set.
  struct sigaction previous_[64]{};
};

} // namespace

extern "C" {

uint32_t zun_host_abi_version(void) {
  // Fixed when the library is built, so a caller can compare it with the macro in the header it
  // was compiled against.
  return ZUN_HOST_ABI_VERSION;
}

zun_error* zun_host_formula_read(const char* path, uint64_t max_input_bytes,
                                 zun_host_formula** formula) {
  *formula = nullptr;
  return guarded([&]() -> zun_error* {
    zun::Result<zun::host::ChallengeRead> read =
        zun::host::read_challenge_file(path, {max_input_bytes});
    // A refused file arrives as a failed Result, not as an exception, so it is turned into an
    // error here; *formula stays NULL.
    if (!read)
      return make_host_error(std::move(read).failure().message);
    *formula = new zun_host_formula{std::move(read->challenge), read->json};
    return nullptr;
  });
}

zun_error* zun_host_formula_new(uint64_t num_variables, const int32_t* literals,
                                uint64_t num_literals, const uint64_t* lengths,
                                uint64_t num_clauses, zun_host_formula** formula) {
  *formula = nullptr;
  return guarded([&]() -> zun_error* {
    if (num_variables == 0 || num_variables > max_variables)
      return make_host_error(fmt::format("num_variables must lie in [1, {}] (the largest "
                                         "variable a 32-bit literal names), not {}",
                                         max_variables, num_variables));
    // Held by a unique_ptr until the end, so that an early return or an exception frees the
    // half-built formula.
    auto made = std::make_unique<zun_host_formula>();
    made->challenge.num_variables = num_variables;
    made->challenge.clauses.reserve_literals(num_literals);
    std::uint64_t at = 0;
    for (std::uint64_t c = 0; c < num_clauses; ++c) {
      // Compares with what is left instead of adding: at never exceeds num_literals, so the
      // subtraction cannot wrap, whereas at + lengths[c] could. With 5 literals and lengths 3 and
      // 4, the second clause finds 4 > 2 and is refused before anything is read past the array.
      if (lengths[c] > num_literals - at)
        return make_host_error(fmt::format("the clause lengths add up to more than the {} "
                                           "literals given",
                                           num_literals));
      made->challenge.clauses.push_back(std::span<const Literal>(literals + at, lengths[c]));
      at += lengths[c];
    }
    // The other direction: lengths 3 and 1 for 5 literals end with at = 4, and the unused literal
    // is an error.
    if (at != num_literals)
      return make_host_error(fmt::format("the clause lengths add up to {}, not the {} literals "
                                         "given",
                                         at, num_literals));
    // The literals themselves are judged once all clauses are in place, and ownership passes to
    // the caller only after that.
    if (const auto problem = zun::host::challenge_problem(made->challenge))
      return make_host_error(*problem);
    *formula = made.release();
    return nullptr;
  });
}

zun_error* zun_host_generate(const uint8_t seed[32], uint64_t num_variables,
                             uint64_t clauses_per_thousand, uint32_t* too_large,
                             zun_host_formula** formula) {
  *too_large = 0;
  *formula = nullptr;
  return guarded([&]() -> zun_error* {
    // A refusal here leaves *too_large at 0, because the numbers themselves are not accepted; the
    // two later refusals set it to 1.
    const zun::Result<zun::satisfiability::Difficulty> difficulty = zun::host::generator_difficulty(
        num_variables, clauses_per_thousand, {"variables", "clauses_per_thousand"});
    if (!difficulty)
      return make_host_error(difficulty.failure().message);
    if (zun::Result<void> fits = zun::host::check_instance_fits(*difficulty); !fits) {
      *too_large = 1;
      return make_host_error(std::move(fits).failure().message);
    }
    zun::satisfiability::Seed key;
    std::memcpy(key.data(), seed, key.size());
    zun::Result<zun::satisfiability::Challenge> generated =
        zun::host::generate_challenge(key, *difficulty);
    if (!generated) {
      *too_large = 1; // the generator's one fault for a difficulty it takes: no memory
      return make_host_error(std::move(generated).failure().message);
    }
    *formula = new zun_host_formula{std::move(*generated), false};
    return nullptr;
  });
}

void zun_host_formula_info_of(const zun_host_formula* formula, zun_host_formula_info* info) {
  *info = {};
  // Copies the 32 bytes the ABI struct fixes. The reserved field keeps the 0 of the assignment
  // above.
  std::memcpy(info->seed, formula->challenge.seed.data(), sizeof info->seed);
  info->num_variables = formula->challenge.num_variables;
  info->num_clauses = formula->challenge.clauses.size();
  info->num_literals = formula->challenge.clauses.literals().size();
  info->json = formula->json ? 1 : 0;
}

void zun_host_formula_clauses(const zun_host_formula* formula, int32_t* literals,
                              uint64_t* lengths) {
  const auto& clauses = formula->challenge.clauses;
  const auto all = clauses.literals();
  // The literals are copied as raw bytes, which relies on Literal having the size and form of
  // int32_t.
  if (!all.empty()) // a formula without clauses may come with no buffers at all
    std::memcpy(literals, all.data(), all.size_bytes());
  // When all clauses share one width there is no need to walk them: two clauses of width 3 simply
  // give lengths 3, 3.
  if (const auto width = clauses.uniform_width()) {
    std::fill(lengths, lengths + clauses.size(), *width);
    return;
  }
  for (const auto clause : clauses)
    *lengths++ = clause.size();
}

void zun_host_formula_free(zun_host_formula* formula) {
  delete formula;
}

zun_error* zun_host_check_assignment(const zun_host_formula* formula, const uint8_t* values,
                                     uint64_t num_values, uint32_t allow_unassigned,
                                     zun_host_check* check) {
  *check = {0, UINT64_MAX};
  return guarded([&]() -> zun_error* {
    const zun::host::SaveCheck seen = zun::host::check_assignment(
        formula->challenge, std::span<const std::uint8_t>(values, num_values),
        allow_unassigned != 0);
    // On this path *check still holds 0 unsatisfied clauses, which reads like a satisfied formula,
    // so a caller must look at the error first.
    if (!seen.well_formed)
      return make_host_error(seen.problem);
    check->unsatisfied_clauses = seen.unsatisfied_clauses;
    // Index 0 is a real clause, so "none" needs a value of its own.
    check->first_unsatisfied = seen.first_unsatisfied.value_or(UINT64_MAX);
    return nullptr;
  });
}

zun_error* zun_host_refuted_by_propagation(const zun_host_formula* formula, uint32_t* refuted) {
  *refuted = 0;
  return guarded([&]() -> zun_error* {
    if (const auto problem = zun::host::challenge_problem(formula->challenge))
      return make_host_error(*problem);
    *refuted = zun::host::refuted_by_propagation(formula->challenge) ? 1 : 0;
    return nullptr;
  });
}

zun_error* zun_host_propagate(const zun_host_formula* formula, const int32_t* assumptions,
                              uint64_t num_assumptions, uint32_t* conflict, int32_t* implied,
                              uint64_t room, uint64_t* num_implied) {
  *conflict = 0;
  *num_implied = 0;
  return guarded([&]() -> zun_error* {
    if (const auto problem = zun::host::challenge_problem(formula->challenge))
      return make_host_error(*problem);
    const std::span<const int32_t> assumed(assumptions, num_assumptions);
    // -2147483648 is refused because its negation does not fit an int32. The message counts
    // positions from 1.
    for (std::size_t i = 0; i < assumed.size(); ++i)
      if (assumed[i] == 0 || assumed[i] == INT32_MIN)
        return make_host_error(fmt::format("assumption {} is {}, not a literal (a non-zero "
                                           "int32 above -2147483648)",
                                           i + 1, assumed[i]));
    const zun::host::AssumedPropagation propagation =
        zun::host::propagate_assumptions(formula->challenge, assumed);
    // Tested before any output is set: with 3 implied literals and room for 2, nothing is copied
    // and *conflict and *num_implied keep their zeros.
    if (propagation.implied.size() > room)
      return make_host_error(fmt::format("propagation implies {} literals; room was given for {}",
                                         propagation.implied.size(), room));
    *conflict = propagation.conflict ? 1 : 0;
    std::copy(propagation.implied.begin(), propagation.implied.end(), implied);
    *num_implied = propagation.implied.size();
    return nullptr;
  });
}

zun_error* zun_host_plugin_open(const char* path, zun_host_plugin** plugin) {
  *plugin = nullptr;
  return guarded([&]() -> zun_error* {
    zun::Result<std::unique_ptr<zun::host::PluginLibrary>> loaded =
        zun::host::PluginLibrary::open(path);
    if (!loaded)
      return make_host_error(std::move(loaded).failure().message);
    auto opened = std::make_unique<zun_host_plugin>();
    opened->library = *std::move(loaded);
    // The worker takes a reference to the library, so the library has to be in its final place in
    // opened first.
    opened->worker =
        std::make_unique<zun::host::WaitingWorker>(*opened->library, waiting_worker_program());
    *plugin = opened.release();
    return nullptr;
  });
}

void zun_host_plugin_free(zun_host_plugin* plugin) {
  // delete accepts null, but the reset below would dereference it.
  if (plugin == nullptr)
    return;
  plugin->worker.reset(); // before the library it forks from
  delete plugin;
}

int32_t zun_host_plugin_waiting_pid(const zun_host_plugin* plugin) {
  return plugin->worker->pid();
}

int32_t zun_host_plugin_spare_pid(zun_host_plugin* plugin) {
  return plugin->worker->spare();
}

uint32_t zun_host_plugin_spare_pids(zun_host_plugin* plugin, int32_t* pids, uint32_t room) {
  const std::vector<pid_t> spares = plugin->worker->spares();
  // Writes at most room ids but returns the full number: with two spares and room for one, one id
  // is written and 2 returned, so the caller can tell that some were left out.
  const std::size_t written = std::min<std::size_t>(spares.size(), room);
  std::copy_n(spares.begin(), written, pids);
  return static_cast<uint32_t>(spares.size());
}

zun_error* zun_host_cancel_new(zun_host_cancel** cancel) {
  *cancel = nullptr;
  return guarded([&]() -> zun_error* {
    *cancel = new zun_host_cancel;
    return nullptr;
  });
}

void zun_host_cancel_request(zun_host_cancel* cancel) {
  cancel->cancellation.cancel();
}

void zun_host_cancel_free(zun_host_cancel* cancel) {
  delete cancel;
}

const char* zun_host_outcome_name(uint32_t outcome) {
  for (const auto& [code, end] : outcome_codes)
    if (code == outcome)
      return zun::host::outcome_name(end).data(); // a string literal of the outcome table
  // A number outside the table still gets printable text instead of NULL.
  return "unknown";
}

zun_error* zun_host_run_challenge(zun_host_plugin* plugin, const zun_host_formula* formula,
                                  const zun_host_run_options* options, zun_host_cancel* cancel,
                                  zun_host_run** run) {
  *run = nullptr;
  return guarded([&]() -> zun_error* {
    if (options->fuel < 0)
      return make_host_error(fmt::format("fuel must be at least 0, not {}", options->fuel));
    // Written as a negated >= so that NaN is refused too: every comparison with NaN is false, and
    // a plain < 0 test would let it through.
    if (!(options->timeout_seconds >= 0))
      return make_host_error("timeout_seconds must be 0 (no limit) or more");
    zun::host::RunOptions run_options;
    run_options.fuel = options->fuel;
    // The flag, not the size, decides, so an empty text stays distinct from no hyperparameters.
    if (options->has_hyperparameters != 0)
      run_options.hyperparameters.emplace(options->hyperparameters, options->hyperparameters_size);
    // For 0 the option keeps its default, which is how "no limit" is passed on.
    if (options->timeout_seconds > 0)
      run_options.timeout_seconds = options->timeout_seconds;
    // The run takes its seed from the options; the one stored in the formula is not used here.
    zun::satisfiability::Seed seed;
    std::memcpy(seed.data(), options->seed, seed.size());
    auto made = std::make_unique<zun_host_run>();
    // Declared outside the inner block so that it outlives the SignalCatch, whose handler holds a
    // pointer to it.
    std::optional<zun::host::Cancellation> own;
    zun::host::Cancellation* cancellation = cancel != nullptr ? &cancel->cancellation : nullptr;
    // Signals need something to cancel, so a local cancellation stands in when the caller gave
    // none. With neither, the pointer stays null.
    if (cancellation == nullptr && options->interrupt_signals != 0)
      cancellation = &own.emplace();
    {
      // The block ends straight after the run, so the caller's handlers are back before the result
      // is examined.
      const SignalCatch catching(options->interrupt_signals, cancellation);
      made->result = plugin->worker->run(formula->challenge, seed, run_options, cancellation);
    }
    zun::host::RunResult& result = made->result;
    if (result.outcome == zun::host::Outcome::interrupted && result.signal == 0) {
      // Ended by this call's caller, not by another worker of a portfolio.
      result.signal = options->interrupt_signals != 0 ? arrived_signal : 0;
      result.error = result.signal != 0 ? fmt::format("interrupted by signal {}", result.signal)
                                        : "interrupted: the caller cancelled the run";
    }
    *run = made.release();
    return nullptr;
  });
}

void zun_host_run_counts_of(const zun_host_run* run, zun_host_run_counts* counts) {
  const zun::host::RunResult& result = run->result;
  *counts = {};
  counts->outcome = outcome_code(result.outcome);
  counts->signal = result.signal;
  // The flag separates a real 0, such as exit status 0, from a figure that is absent; the value
  // field is 0 in both cases. The other has_ pairs work the same way.
  counts->has_exit_status = result.exit_status ? 1 : 0;
  counts->exit_status = result.exit_status.value_or(0);
  counts->saves = result.saves;
  counts->malformed_saves = result.malformed_saves;
  counts->has_solution = result.solution ? 1 : 0;
  counts->solution_well_formed = result.solution_well_formed ? 1 : 0;
  counts->solution_unsatisfied = result.solution_unsatisfied;
  counts->fuel_budget = result.fuel_budget;
  counts->has_fuel_remaining = result.fuel_remaining ? 1 : 0;
  counts->fuel_remaining = result.fuel_remaining.value_or(0);
  counts->has_signature = result.signature ? 1 : 0;
  counts->signature = result.signature.value_or(0);
  counts->has_memory = result.memory ? 1 : 0;
  if (result.memory) {
    counts->memory_current = result.memory->current;
    counts->memory_total = result.memory->total;
    counts->memory_max = result.memory->max;
  }
  counts->has_call_seconds = result.call_seconds ? 1 : 0;
  counts->wall_seconds = result.wall_seconds;
  counts->call_seconds = result.call_seconds.value_or(0);
  // This figure and the next have no has_ flag, so here an absent value cannot be told from a
  // measured 0.
  counts->cpu_seconds = result.cpu_seconds.value_or(0);
  counts->max_rss_bytes = result.max_rss_bytes.value_or(0);
}

const uint8_t* zun_host_run_solution(const zun_host_run* run) {
  return run->result.solution ? run->result.solution->data() : nullptr;
}

const char* zun_host_run_text(const zun_host_run* run, uint32_t which, uint64_t* size) {
  // An unknown value of which yields the error text.
  const std::string& text = which == ZUN_HOST_TEXT_STDOUT   ? run->result.plugin_stdout
                            : which == ZUN_HOST_TEXT_STDERR ? run->result.plugin_stderr
                                                            : run->result.error;
  *size = text.size();
  // Ends in a zero byte, but a plug-in's output may contain zero bytes of its own, so *size gives
  // the true length.
  return text.c_str();
}

void zun_host_run_free(zun_host_run* run) {
  delete run;
}

} // extern "C"
