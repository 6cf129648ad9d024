// The fuel runtime on its own: commits, exhaustion and the exported counters.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "fuel.h"

namespace {

using zun::test::run_in_child;

void commit(std::int64_t fuel, std::uint64_t signature) {
  __thread_local_fuel_used = fuel;
  __thread_local_runtime_signature = signature;
  __commit_tls();
}

std::string exhaustion_line(std::uint64_t signature) {
  return "\nRuntime signature: " + std::to_string(signature) + "\n";
}

TEST(FuelRuntime, CommitChargesBothCountersAndClearsTheAccumulators) {
  __fuel_remaining = 1000;
  const std::uint64_t before = __runtime_signature;
  commit(300, 0xf0f0);
  EXPECT_EQ(__fuel_remaining, 700);
  EXPECT_EQ(__runtime_signature, before ^ 0xf0f0);
  EXPECT_EQ(__thread_local_fuel_used, 0);
  EXPECT_EQ(__thread_local_runtime_signature, 0u);
}

TEST(FuelRuntime, ANonPositiveFuelAccumulatorIsNeitherChargedNorCleared) {
  __fuel_remaining = 1000;
  const std::uint64_t before = __runtime_signature;
  commit(-5, 0x11);
  EXPECT_EQ(__fuel_remaining, 1000);
  EXPECT_EQ(__thread_local_fuel_used, -5);
  EXPECT_EQ(__runtime_signature, before ^ 0x11);
  __thread_local_fuel_used = 0;
}

TEST(FuelRuntime, TheSameConstantTwiceCancelsInTheSignature) {
  const std::uint64_t before = __runtime_signature;
  __thread_local_runtime_signature ^= 0xabcdef;
  __thread_local_runtime_signature ^= 0xabcdef;
  __commit_tls();
  EXPECT_EQ(__runtime_signature, before);
}

// With both accumulators 0 a commit reads and writes no exported counter: the page that holds
// them is made inaccessible for the commit, so any access would end the test with a fault.
TEST(FuelRuntime, AZeroCommitTouchesNoGlobal) {
  const auto page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto page_of = [page_size](const void* address) {
    return reinterpret_cast<std::uintptr_t>(address) & ~(page_size - 1);
  };
  const std::uintptr_t first = std::min(page_of(&__fuel_remaining), page_of(&__runtime_signature));
  const std::uintptr_t last = std::max(page_of(&__fuel_remaining), page_of(&__runtime_signature));
  void* pages = reinterpret_cast<void*>(first);
  const std::size_t length = last - first + page_size;
  __thread_local_fuel_used = 0;
  __thread_local_runtime_signature = 0;
  ASSERT_EQ(mprotect(pages, length, PROT_NONE), 0);
  __commit_tls();
  ASSERT_EQ(mprotect(pages, length, PROT_READ | PROT_WRITE), 0);
}

struct ExhaustionCase {
  const char* name;
  std::int64_t budget;
  std::vector<std::pair<std::int64_t, std::uint64_t>> commits; // fuel, signature
  bool exhausts;
  std::uint64_t printed_signature_xor; // what the commits before exhaustion folded
  std::int64_t remaining;              // when it does not exhaust
};

class FuelExhaustion : public testing::TestWithParam<ExhaustionCase> {};

// The child ends with status 0 when it ran through all its commits with the expected budget
// left, 1 when the budget is not the expected one, and 87 on exhaustion.
TEST_P(FuelExhaustion, EndsTheProcessAtTheFirstCommitThatOverdraws) {
  const ExhaustionCase& c = GetParam();
  const std::uint64_t start = __runtime_signature;
  const auto run = run_in_child([&c] {
    __fuel_remaining = c.budget;
    for (const auto& [fuel, signature] : c.commits)
      commit(fuel, signature);
    return __fuel_remaining == c.remaining ? 0 : 1;
  });
  ASSERT_TRUE(run.exited);
  if (c.exhausts) {
    EXPECT_EQ(run.status, ZUN_FUEL_EXHAUSTED_STATUS);
    EXPECT_EQ(run.output, exhaustion_line(start ^ c.printed_signature_xor));
  } else {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, FuelExhaustion,
    testing::Values(
        ExhaustionCase{"initial_budget_used_exactly", 10000, {{4000, 1}, {6000, 2}}, false, 0, 0},
        ExhaustionCase{"one_more_after_exactly_used", 10000, {{10000, 1}, {1, 2}}, true, 1, 0},
        ExhaustionCase{"zero_budget_runs_until_a_positive_charge",
                       0,
                       {{0, 4}, {0, 8}, {3, 16}, {1, 32}},
                       true,
                       4 ^ 8,
                       0},
        ExhaustionCase{"overdraw_by_one_in_a_single_commit", 5, {{6, 7}}, true, 0, 0},
        ExhaustionCase{"negative_accumulator_never_exhausts", 0, {{-100, 0}}, false, 0, 0}),
    [](const testing::TestParamInfo<ExhaustionCase>& info) { return info.param.name; });

// exit() runs the atexit handlers, and metered code in them commits again: the signature is
// still printed once, and the process still ends with 87.
TEST(FuelRuntime, ExhaustionPrintsOnceWhenCommitsFollowDuringExit) {
  const std::uint64_t start = __runtime_signature;
  const auto run = run_in_child([] {
    __fuel_remaining = 10;
    std::atexit([] { commit(50, 0x5); });
    commit(11, 0x3);
    return 0;
  });
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, ZUN_FUEL_EXHAUSTED_STATUS);
  EXPECT_EQ(run.output, exhaustion_line(start));
}

TEST(FuelRuntime, ThreadsChargeOneBudgetWithoutLosingUpdates) {
  constexpr int threads = 4;
  constexpr int commits = 50001; // odd: every thread leaves its bit set
  __fuel_remaining = std::int64_t{1} << 40;
  const std::int64_t budget = __fuel_remaining;
  const std::uint64_t start = __runtime_signature;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < commits; ++i)
        commit(t + 1, std::uint64_t{1} << t);
    });
  for (auto& worker : workers)
    worker.join();
  EXPECT_EQ(budget - __fuel_remaining, std::int64_t{commits} * (1 + 2 + 3 + 4));
  EXPECT_EQ(__runtime_signature, start ^ 0xf);
}

} // namespace
