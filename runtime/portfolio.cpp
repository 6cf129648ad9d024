#include "runtime/portfolio.hpp"

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/abi_challenge.hpp"
#include "runtime/cancellation.hpp"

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

PortfolioResult run_portfolio(const PluginLibrary& plugin,
                              const satisfiability::Challenge& challenge, const RunOptions& options,
                              std::size_t workers) {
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

  constexpr std::size_t nobody = ~std::size_t{0};
  std::atomic<std::size_t> winner{nobody};
  std::vector<RunResult> results(workers);
  std::vector<std::exception_ptr> faults(workers);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < workers; ++i)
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
          results[i] = run_challenge(plugin, challenge, options,
                                     RunControl{&views[i], cancellations[i].get(), solved});
        } catch (...) {
          faults[i] = std::current_exception();
          for (const auto& cancellation : cancellations) // no portfolio without this worker
            cancellation->cancel();
        }
      });
  }
  for (const std::exception_ptr& fault : faults)
    if (fault)
      std::rethrow_exception(fault);

  PortfolioResult portfolio;
  portfolio.workers = workers;
  portfolio.worker = winner.load() == nobody ? 0 : winner.load();
  portfolio.seed = seeds[portfolio.worker];
  for (const RunResult& result : results)
    portfolio.cpu_seconds += result.cpu_seconds.value_or(0);
  portfolio.result = std::move(results[portfolio.worker]);
  return portfolio;
}

} // namespace zun::host
