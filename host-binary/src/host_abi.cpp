// libzun_host.so: the C ABI of zun/host.h over the host's own readers, runs, check and
// refutation. Nothing here decides anything: each function hands its arguments to the code the
// zun command runs and takes the answer back across the boundary.
#include "zun/host.h"

#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>

#include <fmt/format.h>

#include "challenges/satisfiability/challenge.hpp"
#include "io/challenge_file.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/plugin_call.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/refutation.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/verify.hpp"
#include "runtime/waiting_worker.hpp"

struct zun_host_formula {
  zun::satisfiability::Challenge challenge;
  bool json = false;
};

struct zun_host_plugin {
  std::unique_ptr<zun::host::PluginLibrary> library;
  std::unique_ptr<zun::host::WaitingWorker> worker;
};

struct zun_host_cancel {
  zun::host::Cancellation cancellation;
};

struct zun_host_run {
  zun::host::RunResult result;
};

namespace {

using zun::host::make_host_error;
using zun::satisfiability::Literal;

// The error for a failure without memory even for its message: static, its release does nothing.
zun_error no_memory{"not enough memory", [](zun_error*) {}};

// Runs body and turns whatever it throws into the error the caller owns: nothing thrown crosses
// the C boundary.
template <class Body> zun_error* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return &no_memory;
  } catch (const std::exception& fault) {
    try {
      return make_host_error(fault.what());
    } catch (...) {
      return &no_memory;
    }
  }
}

constexpr std::uint64_t max_variables = std::numeric_limits<std::int64_t>::max();

} // namespace

extern "C" {

uint32_t zun_host_abi_version(void) {
  return ZUN_HOST_ABI_VERSION;
}

zun_error* zun_host_formula_read(const char* path, uint64_t max_input_bytes,
                                 zun_host_formula** formula) {
  *formula = nullptr;
  return guarded([&]() -> zun_error* {
    zun::host::ChallengeRead read = zun::host::read_challenge_file(path, {max_input_bytes});
    if (!read.challenge)
      return make_host_error(std::move(read.error));
    *formula = new zun_host_formula{std::move(*read.challenge), read.json};
    return nullptr;
  });
}

zun_error* zun_host_formula_new(uint64_t num_variables, const int32_t* literals,
                                uint64_t num_literals, const uint64_t* lengths,
                                uint64_t num_clauses, zun_host_formula** formula) {
  *formula = nullptr;
  return guarded([&]() -> zun_error* {
    if (num_variables == 0 || num_variables > max_variables)
      return make_host_error(fmt::format("num_variables must lie in [1, {}], not {}",
                                         max_variables, num_variables));
    auto made = std::make_unique<zun_host_formula>();
    made->challenge.num_variables = num_variables;
    made->challenge.clauses.reserve_literals(num_literals);
    std::uint64_t at = 0;
    for (std::uint64_t c = 0; c < num_clauses; ++c) {
      if (lengths[c] > num_literals - at)
        return make_host_error(fmt::format("the clause lengths add up to more than the {} "
                                           "literals given",
                                           num_literals));
      made->challenge.clauses.push_back(std::span<const Literal>(literals + at, lengths[c]));
      at += lengths[c];
    }
    if (at != num_literals)
      return make_host_error(fmt::format("the clause lengths add up to {}, not the {} literals "
                                         "given",
                                         at, num_literals));
    if (const auto problem = zun::host::challenge_problem(made->challenge))
      return make_host_error(*problem);
    *formula = made.release();
    return nullptr;
  });
}

void zun_host_formula_info_of(const zun_host_formula* formula, zun_host_formula_info* info) {
  *info = {};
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
  std::memcpy(literals, all.data(), all.size_bytes());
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
    if (!seen.well_formed)
      return make_host_error(seen.problem);
    check->unsatisfied_clauses = seen.unsatisfied_clauses;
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

zun_error* zun_host_plugin_open(const char* path, zun_host_plugin** plugin) {
  *plugin = nullptr;
  return guarded([&]() -> zun_error* {
    zun::host::LoadResult loaded = zun::host::PluginLibrary::open(path);
    if (!loaded.plugin)
      return make_host_error(std::move(loaded.error));
    auto opened = std::make_unique<zun_host_plugin>();
    opened->library = std::move(loaded.plugin);
    opened->worker = std::make_unique<zun::host::WaitingWorker>(*opened->library);
    *plugin = opened.release();
    return nullptr;
  });
}

void zun_host_plugin_free(zun_host_plugin* plugin) {
  if (plugin == nullptr)
    return;
  plugin->worker.reset(); // before the library it forks from
  delete plugin;
}

int32_t zun_host_plugin_waiting_pid(const zun_host_plugin* plugin) {
  return plugin->worker->pid();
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
  if (outcome > ZUN_HOST_INTERRUPTED)
    return "unknown";
  // The names are string literals: their data outlives every call.
  return zun::host::outcome_name(static_cast<zun::host::Outcome>(outcome)).data();
}

zun_error* zun_host_run_challenge(zun_host_plugin* plugin, const zun_host_formula* formula,
                                  const zun_host_run_options* options, zun_host_cancel* cancel,
                                  zun_host_run** run) {
  *run = nullptr;
  return guarded([&]() -> zun_error* {
    if (options->fuel < 0)
      return make_host_error(fmt::format("fuel must be at least 0, not {}", options->fuel));
    if (!(options->timeout_seconds >= 0))
      return make_host_error("timeout_seconds must be 0 (no limit) or more");
    zun::host::RunOptions run_options;
    run_options.fuel = options->fuel;
    if (options->has_hyperparameters != 0)
      run_options.hyperparameters.emplace(options->hyperparameters,
                                          options->hyperparameters_size);
    if (options->timeout_seconds > 0)
      run_options.timeout_seconds = options->timeout_seconds;
    zun::satisfiability::Seed seed;
    std::memcpy(seed.data(), options->seed, seed.size());
    auto made = std::make_unique<zun_host_run>();
    made->result = plugin->worker->run(formula->challenge, seed, run_options,
                                       cancel != nullptr ? &cancel->cancellation : nullptr);
    *run = made.release();
    return nullptr;
  });
}

void zun_host_run_counts_of(const zun_host_run* run, zun_host_run_counts* counts) {
  const zun::host::RunResult& result = run->result;
  *counts = {};
  counts->outcome = static_cast<uint32_t>(result.outcome);
  counts->signal = result.signal;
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
  counts->cpu_seconds = result.cpu_seconds.value_or(0);
  counts->max_rss_bytes = result.max_rss_bytes.value_or(0);
}

const uint8_t* zun_host_run_solution(const zun_host_run* run) {
  return run->result.solution ? run->result.solution->data() : nullptr;
}

const char* zun_host_run_text(const zun_host_run* run, uint32_t which, uint64_t* size) {
  const std::string& text = which == ZUN_HOST_TEXT_STDOUT   ? run->result.plugin_stdout
                            : which == ZUN_HOST_TEXT_STDERR ? run->result.plugin_stderr
                                                            : run->result.error;
  *size = text.size();
  return text.c_str();
}

void zun_host_run_free(zun_host_run* run) {
  delete run;
}

} // extern "C"
