// The host side and the worker side of one run. The worker reports over the result channel in
// records of its own, never on the plug-in's standard output:
//   'S' u64 n, then n bytes      one saved assignment (n = ~0: a malformed save, no bytes:
//                                the plug-in passed none, or not one per variable)
//   'D' MeterReading, f64 seconds, u64 length (~0: no error), then the error message
//                                the call returned
//   'X' MeterReading             the process is exiting while the call runs (fuel exhaustion
//                                exits from inside the plug-in; the exit handlers still run)
//   'E' i32 status, f64 cpu seconds, u64 peak bytes
//                                right after 'D', the last record: the worker's end as its
//                                reaping would tell it (exit_report); it then releases its
//                                channels, so a host that need not wait for its teardown can
//                                return at once
#include "runtime/run_challenge.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "io/decimal.hpp"
#include "runtime/abi_challenge.hpp"
#include "runtime/plugin_call.hpp"
#include "runtime/stop_request.hpp"
#include "runtime/verify.hpp"
#include "runtime/whole_transfer.hpp"
#include "runtime/worker.hpp"

namespace zun::host {

namespace {

using satisfiability::Challenge;

constexpr std::uint64_t absent = ~std::uint64_t{0};

// ---- worker side ----

struct WorkerState {
  const PluginLibrary* plugin;
  int result_fd;
  std::uint64_t num_variables;
  bool in_call;
};

WorkerState* worker_state = nullptr; // set in the worker process only

bool send(int fd, char tag, const void* body, std::size_t size) {
  return write_all(fd, &tag, 1) && write_all(fd, body, size);
}

zun_error* save_in_worker(WorkerState* state, const zun_solution* solution) {
  if (solution == nullptr || (solution->variables == nullptr && solution->num_variables > 0)) {
    if (!send(state->result_fd, 'S', &absent, sizeof absent))
      return make_host_error("host: the result channel is closed");
    return make_host_error("host: the saved solution has no variable bytes");
  }
  const std::uint64_t n = solution->num_variables;
  // A save of the wrong length is reported without its bytes: the length is the plug-in's
  // word, and the host takes no more than the challenge's count from it.
  if (n != state->num_variables) {
    if (!send(state->result_fd, 'S', &absent, sizeof absent))
      return make_host_error("host: the result channel is closed");
    return make_host_error(fmt::format("host: the saved solution has {} variables; the challenge "
                                       "has {}",
                                       n, state->num_variables));
  }
  if (!send(state->result_fd, 'S', &n, sizeof n) ||
      !write_all(state->result_fd, solution->variables, n))
    return make_host_error("host: the result channel is closed");
  for (std::uint64_t i = 0; i < n; ++i)
    if (solution->variables[i] > 1)
      return make_host_error(fmt::format("host: variable {} of the saved solution is {}, not 0 "
                                         "or 1",
                                         i + 1, solution->variables[i]));
  return nullptr;
}

// At an exit during the call (fuel exhaustion, or the plug-in's own exit): reports the counters,
// then ends the worker at once with the same status. What exit would do after this handler is the
// host's: the static destructors and exit handlers of the program the worker was forked from and
// of the libraries it had loaded. Run in the worker they would act for the host a second time
// and fault in about 1.5 MB of their code and data. Handlers the plug-in registers during the
// call come later, so they have run already; a call that returns ends the worker with _exit too.
void report_exit_during_call(int status, void*) {
  if (worker_state == nullptr || !worker_state->in_call)
    return;
  worker_state->in_call = false;
  const MeterReading counters = worker_state->plugin->read_meters();
  send(worker_state->result_fd, 'X', &counters, sizeof counters);
  std::fflush(nullptr);
  _exit(status);
}

} // namespace

int call_in_worker(const PluginLibrary& plugin, const zun_challenge& view,
                   const RunOptions& options, int result_fd) {
  WorkerState state{&plugin, result_fd, view.num_variables, false};
  worker_state = &state;
  on_exit(report_exit_during_call, nullptr);
  *plugin.fuel_remaining = options.fuel;

  state.in_call = true;
  CallEnd end;
  try {
    end = call_plugin(
        plugin, view,
        [&state](const zun_solution* solution) { return save_in_worker(&state, solution); },
        options.hyperparameters);
  } catch (const std::bad_alloc&) {
    return 124; // no heap block for the hyperparameter text
  }
  state.in_call = false;
  std::fflush(stdout);
  std::fflush(stderr);

  std::string record;
  auto append = [&record](const auto& value) {
    record.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  record += 'D';
  append(*end.meters);
  append(end.seconds);
  const std::uint64_t length = end.error ? end.error->size() : absent;
  append(length);
  if (end.error)
    record.append(*end.error);
  const ExitReport report = exit_report(0);
  record += 'E';
  append(report.exit_status);
  append(report.cpu_seconds);
  append(report.max_rss_bytes);
  if (!write_all(result_fd, record.data(), record.size()))
    return 124;
  release_worker_channels(result_fd);
  return 0;
}

namespace {

// ---- host side ----

// Takes the result channel apart as it arrives and verifies each save at once, so only the
// last assignment is kept however often the plug-in saves.
class ResultReader {
public:
  ResultReader(const Challenge& challenge, RunResult& result,
               const std::function<void()>& on_solution)
      : challenge_(challenge), result_(result), on_solution_(on_solution) {}

  void take(std::string_view bytes) {
    while (!corrupt_) {
      if (receiving_) { // the bytes of a save go straight to its storage, never through buffer_
        assert(!result_.solution || incoming_left_ <= result_.solution->size());
        const std::size_t size = std::min<std::size_t>(bytes.size(), incoming_left_);
        if (result_.solution)
          std::memcpy(result_.solution->data() + (result_.solution->size() - incoming_left_),
                      bytes.data(), size);
        incoming_left_ -= size;
        bytes.remove_prefix(size);
        if (incoming_left_ > 0)
          return;
        receiving_ = false;
        finish_save();
      }
      if (bytes.empty())
        return;
      buffer_.append(bytes);
      std::size_t at = 0;
      while (!corrupt_ && !receiving_ && parse_one(at)) {
      }
      // What follows a save's header is that save's bytes (and perhaps more records after).
      const std::string rest = receiving_ ? buffer_.substr(at) : std::string();
      buffer_.erase(0, receiving_ ? std::string::npos : at);
      if (!receiving_)
        return;
      take(rest);
      return;
    }
  }

  // The host could not hold a save (its bytes were passed over): the size it needed.
  const std::optional<std::uint64_t>& unheld_save() const { return unheld_save_; }

  bool corrupt() const { return corrupt_ || !buffer_.empty() || receiving_; }
  // The worker's own word on its end, when it was the last record, after the call's.
  std::optional<ExitReport> exit_report() const { return corrupt() ? std::nullopt : exit_report_; }
  // After the worker's end: a save it did not finish sending is no save.
  void drop_cut_save() {
    if (!receiving_)
      return;
    result_.solution.reset();
    result_.solution_well_formed = false;
  }
  bool call_returned() const { return done_.has_value(); }
  bool exited_in_call() const { return exit_counters_.has_value(); }
  const std::optional<MeterReading>& exit_counters() const { return exit_counters_; }

  struct Done {
    MeterReading counters;
    double seconds;
    std::optional<std::string> error;
  };
  const std::optional<Done>& done() const { return done_; }

private:
  template <class T> bool read_at(std::size_t at, T& out) const {
    if (buffer_.size() < at + sizeof(T))
      return false;
    std::memcpy(&out, buffer_.data() + at, sizeof(T));
    return true;
  }

  // Parses the record at at, if it is complete, and moves at past it.
  bool parse_one(std::size_t& at) {
    if (at >= buffer_.size())
      return false;
    if (exit_report_) { // nothing follows the worker's end
      corrupt_ = true;
      return false;
    }
    const char tag = buffer_[at];
    const std::size_t body = at + 1;
    if (tag == 'S') {
      std::uint64_t n = 0;
      if (!read_at(body, n))
        return false;
      if (n == absent) {
        record_save({}, false);
        at = body + sizeof n;
        return true;
      }
      // The worker sends only saves of the challenge's length; anything else is not its record.
      if (n != challenge_.num_variables) {
        corrupt_ = true;
        return false;
      }
      start_save(n);
      at = body + sizeof n;
      return false; // take() hands the bytes that follow to the save
    }
    if (tag == 'X') {
      MeterReading counters{};
      if (!read_at(body, counters))
        return false;
      exit_counters_ = counters;
      at = body + sizeof counters;
      return true;
    }
    if (tag == 'E') {
      ExitReport report;
      const std::size_t cpu_at = body + sizeof report.exit_status;
      const std::size_t rss_at = cpu_at + sizeof report.cpu_seconds;
      if (!read_at(body, report.exit_status) || !read_at(cpu_at, report.cpu_seconds) ||
          !read_at(rss_at, report.max_rss_bytes))
        return false;
      // Only the call's end comes before it, once.
      if (!done_ || exit_report_) {
        corrupt_ = true;
        return false;
      }
      exit_report_ = report;
      at = rss_at + sizeof report.max_rss_bytes;
      return true;
    }
    if (tag == 'D') {
      Done done{};
      std::uint64_t length = 0;
      const std::size_t length_at = body + sizeof done.counters + sizeof done.seconds;
      if (!read_at(body, done.counters) || !read_at(body + sizeof done.counters, done.seconds) ||
          !read_at(length_at, length))
        return false;
      const std::size_t text_at = length_at + sizeof length;
      if (length != absent) {
        if (buffer_.size() - text_at < length)
          return false;
        done.error = buffer_.substr(text_at, length);
      }
      at = text_at + (length == absent ? 0 : length);
      done_ = std::move(done);
      return true;
    }
    corrupt_ = true;
    return false;
  }

  // The save now arriving is written straight into the storage of the last one, taken once at
  // its final size: the host holds one save, never a buffer grown to a save's size. A save cut
  // short (the worker killed while sending it) leaves no save. Without memory for it the save is
  // passed over and the run reported as the host's shortage.
  void start_save(std::uint64_t n) {
    receiving_ = true;
    incoming_left_ = n;
    try {
      if (!result_.solution)
        result_.solution.emplace();
      result_.solution->resize(n);
    } catch (const std::bad_alloc&) {
      result_.solution.reset();
      unheld_save_ = n;
    }
  }

  void finish_save() {
    if (result_.solution)
      record_save(*result_.solution, true);
  }

  void record_save(std::span<const std::uint8_t> variables, bool has_bytes) {
    ++result_.saves;
    const SaveCheck check = has_bytes ? check_assignment(challenge_, variables) : SaveCheck{};
    result_.malformed_saves += check.well_formed ? 0 : 1;
    if (!has_bytes)
      result_.solution.reset();
    result_.solution_well_formed = check.well_formed;
    result_.solution_unsatisfied = check.unsatisfied_clauses;
    if (has_bytes && check.well_formed && check.unsatisfied_clauses == 0 && on_solution_ &&
        !solution_told_) {
      solution_told_ = true;
      on_solution_();
    }
  }

  const Challenge& challenge_;
  RunResult& result_;
  const std::function<void()>& on_solution_;
  bool solution_told_ = false;               // on_solution_ has been called
  std::string buffer_;                       // record bytes not yet parsed (never a save's bytes)
  bool receiving_ = false;                   // the bytes that come next belong to a save
  std::uint64_t incoming_left_ = 0;          // its bytes still to come (into result_.solution)
  std::optional<std::uint64_t> unheld_save_; // the size of a save the host could not hold
  bool corrupt_ = false;
  std::optional<Done> done_;
  std::optional<MeterReading> exit_counters_;
  std::optional<ExitReport> exit_report_;
};

void take_counters(RunResult& result, const MeterReading& counters) {
  result.fuel_remaining = counters.fuel_remaining;
  result.signature = counters.runtime_signature;
  result.memory = MemoryCounters{counters.current, counters.total, counters.max};
}

// What the plug-in's allocation-failure routine writes on standard error before it aborts.
constexpr std::string_view allocation_failure_prefix = "vorant: memory allocation of ";

void classify(RunResult& result, const WorkerEnd& end, const ResultReader& reader) {
  if (reader.exit_counters())
    take_counters(result, *reader.exit_counters());
  if (const auto& size = reader.unheld_save()) {
    result.outcome = Outcome::out_of_memory;
    result.error = fmt::format("the host had no memory to take a save of {} bytes", *size);
    return;
  }
  if (end.stop_signal != 0) {
    result.outcome = Outcome::interrupted;
    result.signal = end.stop_signal;
    return;
  }
  if (end.cancelled) {
    result.outcome = Outcome::interrupted;
    result.error = "cancelled: another worker of the portfolio saved a solution first";
    return;
  }
  if (end.timed_out) {
    result.outcome = Outcome::timed_out;
    return;
  }
  if (WIFSIGNALED(end.wait_status)) {
    result.signal = WTERMSIG(end.wait_status);
    // The plug-in's allocation-failure routine says what it could not get, then aborts.
    const std::size_t line = end.stderr_text.rfind(allocation_failure_prefix);
    if (result.signal == SIGABRT && line != std::string::npos) {
      result.outcome = Outcome::out_of_memory;
      const std::size_t line_end = end.stderr_text.find('\n', line);
      result.error =
          end.stderr_text.substr(line, line_end == std::string::npos ? line_end : line_end - line);
      return;
    }
    result.outcome = Outcome::crashed;
    return;
  }
  const int status = WEXITSTATUS(end.wait_status);
  result.exit_status = status;
  if (reader.corrupt()) {
    result.outcome = Outcome::plugin_error;
    result.error = "the worker's result channel was corrupted (the plug-in wrote into it?)";
    return;
  }
  if (const auto& done = reader.done()) {
    take_counters(result, done->counters);
    result.call_seconds = done->seconds;
    if (done->error) {
      result.outcome = Outcome::plugin_error;
      result.error = *done->error;
      return;
    }
    const bool satisfied =
        result.solution && result.solution_well_formed && result.solution_unsatisfied == 0;
    result.outcome = satisfied ? Outcome::solved : Outcome::unsolved;
    return;
  }
  if (status == ZUN_FUEL_EXHAUSTED_EXIT_STATUS) {
    if (const auto signature = parse_exhaustion_signature(end.stdout_text)) {
      result.outcome = Outcome::fuel_exhausted;
      result.signature = signature;
      return;
    }
    result.outcome = Outcome::plugin_error;
    result.error = "the plug-in exited with status 87 but did not print the "
                   "\"Runtime signature\" line";
    return;
  }
  result.outcome = Outcome::plugin_error;
  result.error = reader.exited_in_call()
                     ? fmt::format("the plug-in ended its process with exit status {} during "
                                   "the call",
                                   status)
                     : fmt::format("the worker ended with exit status {} before the call "
                                   "returned",
                                   status);
}

} // namespace

std::optional<std::int64_t> RunResult::fuel_used() const {
  if (!fuel_remaining)
    return std::nullopt;
  // Both sides are in range of a signed 64-bit number and so is the difference, except for an
  // overdraw far below zero; saturate rather than wrap.
  std::int64_t used = 0;
  if (__builtin_sub_overflow(fuel_budget, *fuel_remaining, &used))
    return std::numeric_limits<std::int64_t>::max();
  return used;
}

std::optional<std::uint64_t> parse_exhaustion_signature(std::string_view out) {
  constexpr std::string_view prefix = "\nRuntime signature: ";
  if (out.empty() || out.back() != '\n')
    return std::nullopt;
  const std::size_t at = out.rfind(prefix);
  if (at == std::string_view::npos)
    return std::nullopt;
  const std::string_view digits =
      out.substr(at + prefix.size(), out.size() - 1 - (at + prefix.size()));
  return parse_decimal(digits, std::numeric_limits<std::uint64_t>::max());
}

StartedWorker start_challenge_worker(const PluginLibrary& plugin, const zun_challenge& view,
                                     const RunOptions& options) {
  return start_worker([&](int fd) { return call_in_worker(plugin, view, options, fd); });
}

std::optional<RunResult> refused_run(const Challenge& challenge, const RunOptions& options) {
  const auto problem = challenge_problem(challenge);
  if (!problem)
    return std::nullopt;
  RunResult result;
  result.fuel_budget = options.fuel;
  result.outcome = Outcome::invalid_challenge;
  result.error = *problem;
  return result;
}

RunResult interrupted_run(const RunOptions& options) {
  RunResult result;
  result.fuel_budget = options.fuel;
  result.outcome = Outcome::interrupted;
  result.signal = stop_signal();
  return result;
}

RunResult watch_run(const Challenge& challenge, const RunOptions& options,
                    const RunControl& control) {
  RunResult result;
  result.fuel_budget = options.fuel;
  ResultReader reader(challenge, result, control.on_solution);
  const ReportedExit reported{[&reader] { return reader.exit_report(); }, control.defer_reap};
  const WorkerEnd end = watch_worker(
      std::move(*control.worker), [&](std::string_view bytes) { reader.take(bytes); },
      options.timeout_seconds, control.cancellation, control.tick, false,
      control.defer_reap ? &reported : nullptr);
  result.wall_seconds = end.wall_seconds;
  result.cpu_seconds = end.cpu_seconds;
  result.max_rss_bytes = end.max_rss_bytes;
  result.plugin_stdout = end.stdout_text;
  result.plugin_stderr = end.stderr_text;
  reader.drop_cut_save();
  classify(result, end, reader);
  return result;
}

RunResult run_challenge(const PluginLibrary& plugin, const Challenge& challenge,
                        const RunOptions& options, const WatchTick* tick) {
  if (auto refused = refused_run(challenge, options))
    return std::move(*refused);
  if (stop_signal() != 0) // asked while the formula was read: no worker starts
    return interrupted_run(options);
  // The worker reads the host's own clause storage: fork hands it a copy, nothing is sent.
  const AbiChallenge abi(challenge);
  StartedWorker worker = start_challenge_worker(plugin, abi.view(), options);
  return watch_run(challenge, options, RunControl{&worker, nullptr, {}, tick, {}});
}

HelpResult run_help(const PluginLibrary& plugin) {
  constexpr double help_timeout_seconds = 10;
  const WorkerEnd end = run_worker(
      [&](int) {
        plugin.help();
        std::fflush(stdout);
        return 0;
      },
      [](std::string_view) {}, help_timeout_seconds);
  HelpResult help{end.stdout_text, {}};
  if (end.stop_signal != 0)
    help.error = fmt::format("interrupted by {}", stop_signal_name(end.stop_signal));
  else if (end.timed_out)
    help.error = fmt::format("help() did not return within {} seconds", help_timeout_seconds);
  else if (WIFSIGNALED(end.wait_status))
    help.error = fmt::format("help() crashed with signal {} ({})", WTERMSIG(end.wait_status),
                             strsignal(WTERMSIG(end.wait_status)));
  else if (WEXITSTATUS(end.wait_status) != 0)
    help.error =
        fmt::format("help() ended its process with exit status {}", WEXITSTATUS(end.wait_status));
  return help;
}

} // namespace zun::host
