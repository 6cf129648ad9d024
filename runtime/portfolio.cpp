#include "runtime/portfolio.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "runtime/abi_challenge.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/stop_request.hpp"
#include "runtime/verify.hpp"

namespace zun::host {

satisfiability::Seed portfolio_seed(const satisfiability::Seed& base, std::uint64_t i) {
  std::uint64_t low = 0;
  for (std::size_t b = 0; b < 8; ++b)
    low |= static_cast<std::uint64_t>(base[b]) << (8 * b);
  low += i;
  satisfiability::Seed seed = base;
  for (std::size_t b = 0; b < 8; ++b)
    seed[b] = static_cast<std::uint8_t>(low >> (8 * b));
  return seed;
}

namespace {

// The host holds five descriptors per worker while they run (its ends of three pipes, the
// worker's pidfd and its cancellation), so a large portfolio can need more than the usual soft
// limit of 1024. The soft limit is raised as far as the hard limit allows; beyond that the
// worker that finds none says so.
void make_room_for_descriptors(std::size_t workers) {
  constexpr rlim_t per_worker = 5, spare = 64;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  const rlim_t needed = per_worker * workers + spare;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed)
    return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The workers of one portfolio: worker i runs seeds[i] (with restarts, the sequence of its plan)
// and is ended early through cancellations[i].
struct PortfolioWorkers {
  std::vector<satisfiability::Seed> seeds;
  std::vector<std::unique_ptr<Cancellation>> cancellations;
  std::vector<StartedWorker> started; // those forked before a stop was asked for
  // With restarts and a tick that reads: a sequence's runs are its worker's children, so the
  // worker reads them and publishes here.
  std::optional<SequenceFuel> sequence_fuel;
};

constexpr std::size_t nobody = ~std::size_t{0};

// What the watching threads saw, worker by worker.
struct WorkerEnds {
  std::size_t winner = nobody; // the first whose save satisfied every clause
  std::vector<RunResult> results;
  std::vector<RestartsSummary> sequences; // with restarts
};

// Forks every worker here, before any thread exists: a child forked while another thread held a
// lock (an allocator's, say) would wait on it for ever. A stop asked for meanwhile ends the
// forking: the workers started see it at once.
void start_workers(const PluginLibrary& plugin, const satisfiability::Challenge& challenge,
                   const std::vector<zun_challenge>& views, const RunOptions& options,
                   const PortfolioRestarts* restarts, const WatchTick* tick,
                   PortfolioWorkers& crew) {
  const std::size_t workers = views.size();
  crew.started.reserve(workers);
  std::vector<RestartPlan> plans(restarts ? workers : 0);
  if (restarts && tick && tick->reading)
    crew.sequence_fuel.emplace(workers);
  for (std::size_t i = 0; i < workers && stop_signal() == 0; ++i) {
    if (!restarts) {
      crew.started.push_back(start_challenge_worker(plugin, views[i], options));
      continue;
    }
    plans[i] = {i, workers, std::nullopt};
    if (restarts->fuel_limit)
      plans[i].fuel_limit = *restarts->fuel_limit / static_cast<std::int64_t>(workers);
    // Read a few times a tick, so each line's sum is at most a fraction of an interval old.
    const SequenceFuelSlot slot{crew.sequence_fuel ? &*crew.sequence_fuel : nullptr, i,
                                crew.sequence_fuel ? tick->interval_seconds / 4 : 0};
    crew.started.push_back(start_restarts_worker(plugin, challenge, options, plans[i],
                                                 crew.cancellations[i].get(),
                                                 crew.sequence_fuel ? &slot : nullptr));
  }
}

// Watches each started worker on a thread of its own: the first to solve wins and cancels the
// others. A fault on any thread cancels them all and is thrown once every thread has ended.
WorkerEnds watch_workers(const satisfiability::Challenge& challenge, const RunOptions& options,
                         const PortfolioRestarts* restarts, const WatchTick* tick,
                         PortfolioWorkers& crew) {
  const std::size_t workers = crew.seeds.size();
  std::atomic<std::size_t> winner{nobody};
  WorkerEnds ends;
  ends.results.resize(workers);
  ends.sequences.resize(workers);
  std::vector<std::exception_ptr> faults(workers);
  {
    const auto cancel_all = [&] {
      for (const auto& cancellation : crew.cancellations)
        cancellation->cancel();
    };
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < crew.started.size(); ++i)
      try {
        threads.emplace_back([&, i] {
          const auto solved = [&, i] {
            std::size_t none = nobody;
            if (!winner.compare_exchange_strong(none, i))
              return; // another worker was first; this one is being ended
            for (std::size_t other = 0; other < workers; ++other)
              if (other != i)
                crew.cancellations[other]->cancel();
          };
          try {
            if (restarts) {
              const WatchTick published{
                  tick ? tick->interval_seconds : 0,
                  [&, i](pid_t worker) { tick->reading(worker, crew.sequence_fuel->used(i)); },
                  {}};
              RestartsResult sequence =
                  watch_restarts_worker(std::move(crew.started[i]), options, crew.seeds[i], solved,
                                        crew.sequence_fuel ? &published : nullptr);
              ends.results[i] = std::move(sequence.result);
              ends.sequences[i] = sequence.summary;
            } else {
              ends.results[i] = watch_run(
                  challenge, options,
                  RunControl{&crew.started[i], crew.cancellations[i].get(), solved, tick, {}});
            }
          } catch (...) {
            faults[i] = std::current_exception();
            cancel_all(); // no portfolio without this worker
          }
        });
      } catch (...) {
        cancel_all(); // the threads already watching end before this one's fault is thrown
        throw;
      }
  }
  for (const std::exception_ptr& fault : faults)
    if (fault)
      std::rethrow_exception(fault);
  ends.winner = winner.load();
  return ends;
}

} // namespace

PortfolioResult run_portfolio(const PluginLibrary& plugin,
                              const satisfiability::Challenge& challenge, const RunOptions& options,
                              std::size_t workers, const PortfolioRestarts* restarts,
                              const WatchTick* tick) {
  PortfolioResult portfolio;
  portfolio.workers = workers;
  portfolio.seed = challenge.seed;
  if (challenge_problem(challenge)) {
    portfolio.result = run_challenge(plugin, challenge, options); // refused: no worker starts
    if (restarts)
      portfolio.restarts = RestartsSummary{1, challenge.seed, 0};
    return portfolio;
  }

  make_room_for_descriptors(workers);
  // One set of clause records for all: each worker's view differs only in its seed.
  const AbiChallenge abi(challenge);
  std::vector<zun_challenge> views(workers, abi.view());
  PortfolioWorkers crew;
  crew.seeds.resize(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    crew.seeds[i] = portfolio_seed(challenge.seed, i);
    std::memcpy(views[i].seed, crew.seeds[i].data(), sizeof views[i].seed);
    crew.cancellations.push_back(std::make_unique<Cancellation>());
  }
  start_workers(plugin, challenge, views, options, restarts, tick, crew);
  if (crew.started.empty()) {
    portfolio.result = interrupted_run(options);
    return portfolio;
  }
  WorkerEnds ends = watch_workers(challenge, options, restarts, tick, crew);

  portfolio.worker = ends.winner == nobody ? 0 : ends.winner;
  portfolio.seed = crew.seeds[portfolio.worker];
  for (const RunResult& result : ends.results)
    portfolio.cpu_seconds += result.cpu_seconds.value_or(0);
  if (restarts) {
    portfolio.cpu_seconds = 0;
    for (const RestartsSummary& sequence : ends.sequences)
      portfolio.cpu_seconds += sequence.cpu_seconds;
    portfolio.restarts = ends.sequences[portfolio.worker];
    portfolio.seed = ends.sequences[portfolio.worker].seed;
  }
  portfolio.result = std::move(ends.results[portfolio.worker]);
  return portfolio;
}

} // namespace zun::host
