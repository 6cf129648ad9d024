// Restarts: a run that ends at the plug-in's own flip limit (outcome unsolved) while time or fuel
// is left is followed by a run on the next seed of its sequence. Each run is the plug-in's exact
// run on its seed, in a worker of its own, so the seed of the run reported repeats it alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/worker.hpp"
#include "runtime/worker_fuel.hpp"

namespace zun::host {

// The seeds of one sequence and when it stops starting runs. Run k (from 0) takes
// portfolio_seed(base, first + k * stride): a portfolio of N workers gives worker i the sequence
// first = i, stride = N, so no two workers share a seed and worker i's first run is the one it
// runs without restarts.
struct RestartPlan {
  std::uint64_t first = 0;
  std::uint64_t stride = 1;
  std::optional<std::int64_t> fuel_limit; // no run starts once the runs so far used this much
};

satisfiability::Seed restart_seed(const satisfiability::Seed& base, const RestartPlan& plan,
                                  std::uint64_t run);

// What a sequence adds to the run it reports.
struct RestartsSummary {
  std::uint64_t runs = 0;      // runs of the sequence, the one reported last
  satisfiability::Seed seed{}; // the reported run's seed
  double cpu_seconds = 0;      // user and system time of all the runs
};

struct RestartsResult {
  RunResult result; // the run that solved, else the last; its wall_seconds are the whole
                    // sequence's, from the first run's start (the time to the answer)
  RestartsSummary summary;
};

// Told of each run of a sequence as it starts (progress lines, with a WatchTick for the run),
// with the fuel the runs before it used together.
using RunStarted = std::function<void(std::uint64_t run, const satisfiability::Seed& seed,
                                      std::int64_t fuel_used_before)>;

// Runs the sequence of plan on challenge from this process, one worker after another (an
// invalid challenge is refused as run_challenge refuses it, as one run). options.timeout_seconds is
// the whole sequence's: each run is given what is left of it. A run that ends otherwise than
// unsolved ends the sequence, and so do the deadline, the fuel limit, a cancellation, a stop
// request and a formula the host refutes (no seed can solve it). on_solution and tick as in
// RunControl. Forks: no other thread may run. Throws std::system_error when a worker cannot be
// started.
RestartsResult run_restarts(const PluginLibrary& plugin, const satisfiability::Challenge& challenge,
                            const RunOptions& options, const RestartPlan& plan,
                            const Cancellation* cancellation = nullptr,
                            const std::function<void()>& on_solution = {},
                            const RunStarted& started = {}, const WatchTick* tick = nullptr);

// A portfolio worker's sequence in a process of its own, forked now (from the portfolio's one
// thread, before any watches), which forks its runs itself; cancellation (made before this
// fork) reaches it there, and it ends its run and reports. With progress, it publishes there the
// fuel its runs have used so far, reading its run every progress->interval_seconds.
StartedWorker start_restarts_worker(const PluginLibrary& plugin,
                                    const satisfiability::Challenge& challenge,
                                    const RunOptions& options, const RestartPlan& plan,
                                    const Cancellation* cancellation,
                                    const SequenceFuelSlot* progress = nullptr);

// Watches a worker of start_restarts_worker to its end: on_solution is called at its first
// satisfying save, tick as the worker runs, and the sequence's report is returned. Without one
// (the worker was ended, or its channel corrupted) the result says why, with first_seed, its
// first run's, as the seed.
RestartsResult watch_restarts_worker(StartedWorker&& worker, const RunOptions& options,
                                     const satisfiability::Seed& first_seed,
                                     const std::function<void()>& on_solution,
                                     const WatchTick* tick = nullptr);

} // namespace zun::host
