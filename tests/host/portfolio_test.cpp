// Portfolios: the derived seeds, the first satisfying save winning and ending the others (staged
// by the scripted plug-in, whose by-seed word gives each worker its own part), and the real
// plug-in's winner reproduced by a run of its seed alone, and the workers forked while the host
// has one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "portfolio_fixture.hpp"
#include "runtime/portfolio.hpp"

namespace {

// The most threads this process had at one of its forks. A child forked beside another thread
// can inherit a lock that thread held (a sanitizer allocator's, say) and wait on it for ever.
std::atomic<int> most_threads_at_fork{0};

int threads_now() {
  std::ifstream status("/proc/self/status");
  for (std::string word; status >> word;)
    if (word == "Threads:") {
      int threads = 0;
      status >> threads;
      return threads;
    }
  return 0;
}

} // namespace

// Every fork of this test binary, the host's included, passes here.
extern "C" pid_t fork() {
  static const auto real_fork = reinterpret_cast<pid_t (*)()>(dlsym(RTLD_NEXT, "fork"));
  const int threads = threads_now();
  int seen = most_threads_at_fork.load();
  while (seen < threads && !most_threads_at_fork.compare_exchange_weak(seen, threads)) {
  }
  return real_fork();
}

namespace zun::host {
namespace {

using satisfiability::Challenge;
using satisfiability::Seed;

Seed seed_of(std::initializer_list<std::uint8_t> bytes) {
  Seed seed{};
  std::copy(bytes.begin(), bytes.end(), seed.begin());
  return seed;
}

TEST(PortfolioSeed, AddsToTheFirstEightBytesLittleEndian) {
  struct Case {
    Seed base;
    std::uint64_t i;
    Seed expected;
  };
  Seed tail = seed_of({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xab});
  tail[31] = 0xcd;
  Seed wrapped = seed_of({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xab});
  wrapped[31] = 0xcd;
  const Case cases[] = {
      {Seed{}, 0, Seed{}},
      {Seed{}, 14, seed_of({14})},
      {seed_of({0xfe, 0x01}), 3, seed_of({0x01, 0x02})}, // carries into byte 1
      {tail, 1, wrapped},                                // wraps; bytes 8..31 stay
      {seed_of({1, 2, 3, 4, 5, 6, 7, 8}), 0x100, seed_of({1, 3, 3, 4, 5, 6, 7, 8})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(portfolio_seed(c.base, c.i), c.expected) << c.i;
}

TEST(Portfolio, TheFirstSolutionWinsAndEndsTheOthers) {
  RunOptions options;
  options.hyperparameters = "by-seed hang hang save1"; // worker i takes word i mod 3
  options.timeout_seconds = 60;                        // reached only if the others stay
  const auto start = std::chrono::steady_clock::now();
  const PortfolioResult portfolio =
      run_portfolio(loaded_plugin(SCRIPTED_PLUGIN), two_units(), options, 5);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took.count(), 30); // the hanging workers were ended, not waited for
  EXPECT_EQ(portfolio.workers, 5u);
  EXPECT_EQ(portfolio.worker, 2u); // the only one of the five whose seed picks save1
  EXPECT_EQ(portfolio.seed, seed_of({2}));
  EXPECT_EQ(outcome_name(portfolio.result.outcome), "solved") << portfolio.result.error;
  EXPECT_GE(portfolio.cpu_seconds, 0);
}

TEST(Portfolio, EveryWorkerIsForkedWhileTheHostHasOneThread) {
  RunOptions options;
  options.hyperparameters = "by-seed hang hang save1";
  options.timeout_seconds = 60;
  most_threads_at_fork = 0;
  const PortfolioResult portfolio =
      run_portfolio(loaded_plugin(SCRIPTED_PLUGIN), two_units(), options, 6);
  EXPECT_EQ(outcome_name(portfolio.result.outcome), "solved") << portfolio.result.error;
  EXPECT_EQ(most_threads_at_fork.load(), 1);
}

// Five descriptors a worker: sixty workers need more than a soft limit of 200, which the portfolio
// raises as far as the hard limit allows.
TEST(Portfolio, ALargePortfolioRaisesTheSoftLimitOnDescriptors) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 400)
    GTEST_SKIP() << "the hard limit on descriptors is " << before.rlim_max;
  rlimit low = before;
  low.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  RunOptions options;
  options.hyperparameters = "save1";
  const PortfolioResult portfolio =
      run_portfolio(loaded_plugin(SCRIPTED_PLUGIN), two_units(), options, 60);
  rlimit after{};
  getrlimit(RLIMIT_NOFILE, &after);
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(outcome_name(portfolio.result.outcome), "solved") << portfolio.result.error;
  EXPECT_GE(after.rlim_cur, 5u * 60);
}

TEST(Portfolio, WithoutASolutionTheFirstWorkersRunIsReported) {
  RunOptions options;
  options.hyperparameters = "by-seed save0 burn";
  const PortfolioResult portfolio =
      run_portfolio(loaded_plugin(SCRIPTED_PLUGIN), two_units(), options, 3);
  EXPECT_EQ(portfolio.worker, 0u);
  EXPECT_EQ(portfolio.seed, Seed{});
  EXPECT_EQ(outcome_name(portfolio.result.outcome), "unsolved");
  EXPECT_EQ(portfolio.result.saves, 1u); // worker 0's save0, not worker 1's burn
}

TEST(Portfolio, TheWinnersSeedAloneRepeatsItsRunExactly) {
  const Challenge challenge = Challenge::generate_instance(Seed{}, {300, 4200});
  RunOptions options;
  options.timeout_seconds = 120;
  const PortfolioResult portfolio =
      run_portfolio(loaded_plugin(VORANT_PLUGIN), challenge, options, 4);
  ASSERT_EQ(outcome_name(portfolio.result.outcome), "solved") << portfolio.result.error;
  Challenge alone = challenge;
  alone.seed = portfolio.seed;
  const RunResult single = run_challenge(loaded_plugin(VORANT_PLUGIN), alone, options);
  EXPECT_EQ(outcome_name(single.outcome), "solved");
  EXPECT_EQ(single.fuel_remaining, portfolio.result.fuel_remaining);
  EXPECT_EQ(single.signature, portfolio.result.signature);
  EXPECT_EQ(single.solution, portfolio.result.solution);
  EXPECT_EQ(single.saves, portfolio.result.saves);
}

} // namespace
} // namespace zun::host
