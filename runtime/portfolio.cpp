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
  std::vector<satisfiability::Seed> seeds(workers);
  std::vector<std::unique_ptr<Cancellation>> cancellations;
  for (std::size_t i = 0; i < workers; ++i) {
    seeds[i] = portfolio_seed(challenge.seed, i);
    std::memcpy(views[i].seed, seeds[i].data(), sizeof views[i].seed);
    cancellations.push_back(std::make_unique<Cancellation>());
  }
  // Every worker is forked here, before any thread exists: a child forked while another thread
  // held a lock (an allocator's, say) would wait on it for ever.
  // A stop asked for meanwhile ends the forking: the workers started see it at once.
  std::vector<StartedWorker> started;
  started.reserve(workers);
  std::vector<RestartPlan> plans(restarts ? workers : 0);
  // A sequence's runs are its worker's children: it reads them and publishes here.
  std::optional<SequenceFuel> sequence_fuel;
  if (restarts && tick && tick->reading)
    sequence_fuel.emplace(workers);
  for (std::size_t i = 0; i < workers && stop_signal() == 0; ++i) {
    if (!restarts) {
      started.push_back(start_challenge_worker(plugin, views[i], options));
      continue;
    }
    plans[i] = {i, workers, std::nullopt};
    if (restarts->fuel_limit)
      plans[i].fuel_limit = *restarts->fuel_limit / static_cast<std::int64_t>(workers);
    // Read a few times a tick, so each line's sum is at most a fraction of an interval old.
    const SequenceFuelSlot slot{sequence_fuel ? &*sequence_fuel : nullptr, i,
                                sequence_fuel ? tick->interval_seconds / 4 : 0};
    started.push_back(start_restarts_worker(plugin, challenge, options, plans[i],
                                            cancellations[i].get(),
                                            sequence_fuel ? &slot : nullptr));
  }
  if (started.empty()) {
    portfolio.result = interrupted_run(options);
    return portfolio;
  }

  constexpr std::size_t nobody = ~std::size_t{0};
  std::atomic<std::size_t> winner{nobody};
  std::vector<RunResult> results(workers);
  std::vector<RestartsSummary> sequences(workers);
  std::vector<std::exception_ptr> faults(workers);
  {
    const auto cancel_all = [&] {
      for (const auto& cancellation : cancellations)
        cancellation->cancel();
    };
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < started.size(); ++i)
      try {
        threads.emplace_back([&, i] {
          const auto solved = [&, i] {
            std::size_t none = nobody;
            if (!winner.compare_exchange_strong(none, i))
              return; // another worker was first; this one is being ended
            for (std::size_t other = 0; other < workers; ++other)
              if (other != i)
                cancellations[other]->cancel();
          };
          try {
            if (restarts) {
              const WatchTick published{
                  tick ? tick->interval_seconds : 0,
                  [&, i](pid_t worker) { tick->reading(worker, sequence_fuel->used(i)); },
                  {}};
              RestartsResult sequence =
                  watch_restarts_worker(std::move(started[i]), options, seeds[i], solved,
                                        sequence_fuel ? &published : nullptr);
              results[i] = std::move(sequence.result);
              sequences[i] = sequence.summary;
            } else {
              results[i] =
                  watch_run(challenge, options,
                            RunControl{&started[i], cancellations[i].get(), solved, tick, {}});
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

  portfolio.worker = winner.load() == nobody ? 0 : winner.load();
  portfolio.seed = seeds[portfolio.worker];
  for (const RunResult& result : results)
    portfolio.cpu_seconds += result.cpu_seconds.value_or(0);
  if (restarts) {
    portfolio.cpu_seconds = 0;
    for (const RestartsSummary& sequence : sequences)
      portfolio.cpu_seconds += sequence.cpu_seconds;
    portfolio.restarts = sequences[portfolio.worker];
    portfolio.seed = sequences[portfolio.worker].seed;
  }
  portfolio.result = std::move(results[portfolio.worker]);
  return portfolio;
}

} // namespace zun::host
