// Fifteen threads calling entry_point at once, each on its own challenge, in one process: every
// result is the one the challenge gives alone, and the shared counters add up to the single runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/abi_challenge.hpp"
#include "runtime/plugin_call.hpp"
#include "runtime/plugin_library.hpp"

namespace {

using zun::host::AbiChallenge;
using zun::host::MeterReading;
using zun::host::PluginLibrary;
using zun::host::record_call;
using zun::host::RecordedCall;
using zun::satisfiability::Challenge;
using zun::satisfiability::Difficulty;
using zun::satisfiability::Seed;

constexpr int num_threads = 15;

struct Job {
  Challenge challenge;
  std::optional<std::string> hyperparameters;
};

// Sparse and dense, satisfiable and hard, with and without a text; the fuel keys keep the hard
// ones short. Distinct seeds, so no two jobs share a formula.
std::vector<Job> jobs() {
  const std::uint32_t densities[] = {3000, 3900, 4150, 4260, 4500};
  const std::uint64_t sizes[] = {120, 200, 300};
  std::vector<Job> list;
  for (int i = 0; i < num_threads; ++i) {
    Seed seed{};
    for (std::size_t b = 0; b < seed.size(); ++b)
      seed[b] = static_cast<std::uint8_t>(i * 37 + b * 11 + 1);
    const Difficulty difficulty{sizes[i % 3], densities[i % 5]};
    // Easy formulas also run on the default budget ("{}") or with no text at all.
    std::optional<std::string> text = R"({"max_fuel": 2e7, "max_fuel_high": 2e7})";
    if (difficulty.clauses_per_thousand_variables == 3000)
      text = i % 2 == 0 ? std::optional<std::string>("{}") : std::nullopt;
    else if (i % 3 == 1)
      text = R"({"max_fuel_low": 1e7, "max_fuel_high": 1e7, "unused": [1, {"a": null}]})";
    list.push_back({Challenge::generate_instance(seed, difficulty), text});
  }
  return list;
}

// What one call changed in the exported counters.
struct Charge {
  std::int64_t fuel = 0;         // taken from __fuel_remaining
  std::uint64_t signature = 0;   // XOR folded into __runtime_signature
  std::int64_t curr_memory = 0;  // change of __curr_memory_usage
  std::int64_t total_memory = 0; // growth of __total_memory_usage
};

Charge charge_between(const MeterReading& before, const MeterReading& after) {
  return {before.fuel_remaining - after.fuel_remaining,
          before.runtime_signature ^ after.runtime_signature, after.current - before.current,
          after.total - before.total};
}

class Concurrency : public ::testing::TestWithParam<const char*> {
protected:
  static const PluginLibrary& plugin() {
    static const auto metered = PluginLibrary::load(ZUN_PLUGIN_METERED);
    static const auto unmetered = PluginLibrary::load(ZUN_PLUGIN_UNMETERED);
    return std::string(GetParam()) == "metered" ? *metered : *unmetered;
  }
  bool metered() const { return std::string(GetParam()) == "metered"; }
};

TEST_P(Concurrency, FifteenThreadsGiveWhatEachChallengeGivesAlone) {
  const PluginLibrary& loaded = plugin();
  *loaded.fuel_remaining = INT64_MAX;
  const std::vector<Job> list = jobs();
  std::vector<AbiChallenge> abi;
  for (const Job& job : list)
    abi.emplace_back(job.challenge);

  // One call first, so nothing done only once per process lands in a measured run.
  (void)record_call(loaded, abi[0].view(), list[0].hyperparameters);

  std::vector<RecordedCall> alone(num_threads);
  Charge expected;
  for (int i = 0; i < num_threads; ++i) {
    const MeterReading before = loaded.read_meters();
    alone[i] = record_call(loaded, abi[i].view(), list[i].hyperparameters);
    const Charge charge = charge_between(before, loaded.read_meters());
    ASSERT_FALSE(alone[i].error) << "job " << i << ": " << *alone[i].error;
    ASSERT_GE(alone[i].saves.size(), 1u) << "job " << i;
    // The library balances its own blocks; only the host's text leaves the count lower.
    const auto text_size =
        static_cast<std::int64_t>(list[i].hyperparameters ? list[i].hyperparameters->size() : 0);
    EXPECT_EQ(charge.curr_memory, -text_size) << "job " << i;
    if (metered())
      EXPECT_GT(charge.fuel, 0) << "job " << i;
    expected.fuel += charge.fuel;
    expected.signature ^= charge.signature;
    expected.curr_memory += charge.curr_memory;
    expected.total_memory += charge.total_memory;
  }

  std::vector<RecordedCall> together(num_threads);
  const MeterReading before = loaded.read_meters();
  {
    std::latch start(num_threads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < num_threads; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        together[i] = record_call(loaded, abi[i].view(), list[i].hyperparameters);
      });
  }
  const Charge charged = charge_between(before, loaded.read_meters());

  for (int i = 0; i < num_threads; ++i)
    EXPECT_EQ(together[i], alone[i]) << "job " << i << " differs from its run alone";
  EXPECT_EQ(charged.fuel, expected.fuel);
  EXPECT_EQ(charged.signature, expected.signature);
  EXPECT_EQ(charged.curr_memory, expected.curr_memory);
  EXPECT_EQ(charged.total_memory, expected.total_memory);
  if (metered())
    EXPECT_NE(expected.signature, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, Concurrency, ::testing::Values("metered", "unmetered"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
