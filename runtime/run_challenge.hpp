// Runs one challenge through a plug-in in a worker process and says honestly how it went.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/worker.hpp"
#include "sweep/outcome.hpp"

namespace zun::host {

// How a run ended: a plug-in's run ends solved, unsolved, fuel_exhausted, crashed, out_of_memory,
// timed_out, invalid_challenge (refused before the call), plugin_error or interrupted (a stop
// request, or a portfolio that cancelled it); the table of every end is the results module's.
using results::Outcome;
using results::outcome_name;

struct RunOptions {
  std::int64_t fuel = std::numeric_limits<std::int64_t>::max(); // stored in __fuel_remaining
  std::optional<std::string> hyperparameters;                   // the text handed over, if any
  std::optional<double> timeout_seconds;                        // > 0: kill the worker then
};

struct MemoryCounters {
  std::int64_t current = 0; // __curr_memory_usage
  std::int64_t total = 0;   // __total_memory_usage
  std::int64_t max = 0;     // __max_memory_usage
};

struct RunResult {
  Outcome outcome = Outcome::plugin_error;
  std::string error;              // plugin_error, invalid_challenge: what is wrong
  int signal = 0;                 // crashed: the signal; interrupted: the one that stopped the host
  std::optional<int> exit_status; // the worker's exit status when it exited

  std::uint64_t saves = 0;           // calls of the save callback
  std::uint64_t malformed_saves = 0; // saves of the wrong length or with bytes above 1
  std::optional<std::vector<std::uint8_t>> solution; // the last save, as saved (absent when it
                                                     // was not one byte per variable)
  bool solution_well_formed = false;                 // the last save has one 0/1 byte per variable
  std::uint64_t solution_unsatisfied = 0;            // clauses the last save leaves unsatisfied

  std::int64_t fuel_budget = 0;               // what the host stored in __fuel_remaining
  std::optional<std::int64_t> fuel_remaining; // __fuel_remaining at the end, when the worker
                                              // could read it (not after a crash or a timeout)
  std::optional<std::uint64_t> signature;     // __runtime_signature after the call, or the one
                                              // printed on fuel exhaustion
  std::optional<MemoryCounters> memory;       // the counters at the end, when they could be read
  double wall_seconds = 0;                    // the worker's life, fork to end
  std::optional<double> call_seconds;         // the entry_point call alone, when it returned
  std::optional<double> cpu_seconds;          // the worker's user and system time
  std::optional<std::uint64_t> max_rss_bytes; // the worker's peak resident memory

  std::string plugin_stdout; // the plug-in's own standard output
  std::string plugin_stderr; // and its standard error

  // Fuel the run consumed, when the remaining fuel is known.
  std::optional<std::int64_t> fuel_used() const;
};

// Validates the challenge, then calls entry_point on it in a worker process forked from this
// one, with __fuel_remaining set to options.fuel. Every save is copied to the host and verified
// against the challenge; the counters are read after the call (or at the exit that fuel
// exhaustion makes). tick, if given, is called while the worker runs. A stop already asked for
// starts no worker (outcome interrupted). Throws std::system_error when the worker cannot be
// started.
RunResult run_challenge(const PluginLibrary& plugin, const satisfiability::Challenge& challenge,
                        const RunOptions& options, const WatchTick* tick = nullptr);

// Forks the worker of one run: entry_point on view (the challenge's clause records with this
// run's seed) under options, unwatched until watch_run takes it. A portfolio (portfolio.hpp)
// starts all its workers so, from one thread, before it watches them from threads of their own.
// Throws std::system_error when the worker cannot be started.
StartedWorker start_challenge_worker(const PluginLibrary& plugin, const zun_challenge& view,
                                     const RunOptions& options);

// The result of a run a stop request (stop_request.hpp) ended before its worker started.
RunResult interrupted_run(const RunOptions& options);

// The worker's side of one run: entry_point on view under options, reported on result_fd; the
// returned value is the worker's exit status. For a worker forked by a waiting worker
// (waiting_worker.hpp).
int call_in_worker(const PluginLibrary& plugin, const zun_challenge& view,
                   const RunOptions& options, int result_fd);

// The result of a run refused before its worker starts (challenge_problem says why), or nothing
// for a valid challenge.
std::optional<RunResult> refused_run(const satisfiability::Challenge& challenge,
                                     const RunOptions& options);

// What a portfolio sets for one of its runs besides the options.
struct RunControl {
  StartedWorker* worker = nullptr; // from start_challenge_worker on a view of the challenge
  const Cancellation* cancellation =
      nullptr;                       // ends the worker (outcome interrupted) when cancelled
  std::function<void()> on_solution; // called once, on this thread, at the first save
                                     // that satisfies every clause
  const WatchTick* tick = nullptr;   // called while the worker runs (progress lines)
  // Given, a worker that reports its end is handed to it unreaped (ReportedExit), and the run's
  // exit status, CPU time and peak memory are the ones it reported.
  std::function<void(pid_t worker, int pidfd)> defer_reap;
};
// The rest of run_challenge for a valid challenge (challenge_problem gives nothing): watches the
// started worker to its end, taking its saves and verifying them as they arrive.
RunResult watch_run(const satisfiability::Challenge& challenge, const RunOptions& options,
                    const RunControl& control);

// The plug-in's help text, printed by help() in a worker process; error says why when the
// worker did not end normally.
struct HelpResult {
  std::string text;
  std::string error;
};
HelpResult run_help(const PluginLibrary& plugin);

// The signature in the fuel-exhaustion line "\nRuntime signature: N\n" at the end of the
// plug-in's standard output, if it is there.
std::optional<std::uint64_t> parse_exhaustion_signature(std::string_view plugin_stdout);

} // namespace zun::host
