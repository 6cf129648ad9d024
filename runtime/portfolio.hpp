// One challenge over many cores: workers on seeds derived from one seed, run at once; the first
// satisfying save wins and ends the others. Local search run times are heavy-tailed, so
// independent runs on different seeds shorten the expected time to a solution.
#pragma once

#include <cstddef>
#include <cstdint>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/restarts.hpp"
#include "runtime/run_challenge.hpp"

namespace zun::host {

// The most workers one portfolio runs (zun solve and zun bench --portfolio).
inline constexpr std::size_t max_portfolio_workers = 1024;

// Worker i's seed: the base seed with its first 8 bytes, read little-endian, plus i (wrapping);
// the other 24 bytes as they are. Worker 0 runs the base seed itself.
satisfiability::Seed portfolio_seed(const satisfiability::Seed& base, std::uint64_t i);

struct PortfolioResult {
  RunResult result;            // the winner's run, or worker 0's when none solved
  std::size_t worker = 0;      // whose run result is
  satisfiability::Seed seed{}; // that run's seed: zun solve --seed with it reproduces the run
  std::size_t workers = 0;     // how many ran
  double cpu_seconds = 0;      // user and system time of all the workers together
  std::optional<RestartsSummary> restarts; // with restarts: the reported worker's sequence
};

// Restarts of every worker: worker i of N runs the sequence first = i, stride = N (restarts.hpp),
// all the sequences together starting no run once they have used the fuel limit (an equal share
// each).
struct PortfolioRestarts {
  std::optional<std::int64_t> fuel_limit;
};

// Runs workers copies of the challenge (workers >= 1), worker i on portfolio_seed(seed, i), each
// in a worker process of its own under the same options; the first save that satisfies every
// clause wins, and the other workers are ended at once. The winner's run goes on to its own end,
// so its fuel, signature and counters are those of a run of its seed alone. With restarts each
// worker goes on through its own sequence of seeds, in a process of its own that forks its runs,
// and the timeout is each sequence's. tick, if given, is called by every worker's watching thread
// with that worker; with restarts, whose runs are their workers' own, its reading is called
// instead (when it has one) with the fuel the worker's runs have used so far, as the worker
// publishes it. Throws std::system_error when a worker cannot be started.
PortfolioResult run_portfolio(const PluginLibrary& plugin,
                              const satisfiability::Challenge& challenge, const RunOptions& options,
                              std::size_t workers, const PortfolioRestarts* restarts = nullptr,
                              const WatchTick* tick = nullptr);

} // namespace zun::host
