// Random cases from 64-bit seeds through the metered plug-in in worker processes, checked
// against the model (model.hpp); a failure is shrunk and printed with its seed as a DIMACS file.
// ZUN_MODEL_SEED=<first seed> and ZUN_MODEL_RUNS=<count> run other or more cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "model.hpp"

namespace {

using zun::model_based::Case;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

const zun::host::PluginLibrary& plugin() {
  static const auto loaded = zun::host::PluginLibrary::load(ZUN_PLUGIN_METERED);
  return *loaded;
}

std::string kind(const std::string& failure) {
  return failure.substr(0, failure.find(':'));
}

TEST(ModelBased, RandomCasesHoldTheModel) {
  const std::uint64_t first = env_number("ZUN_MODEL_SEED", 0x5eed0000);
  const std::uint64_t runs = env_number("ZUN_MODEL_RUNS", 400);
  std::cout << "model-based cases: seeds " << first << " to " << first + runs - 1 << '\n';
  std::map<std::string, int> outcomes; // how the first run of each case ended
  for (std::uint64_t seed = first; seed < first + runs; ++seed) {
    const Case c = zun::model_based::generate_case(seed);
    std::string outcome;
    const std::string failure = zun::model_based::check_case(plugin(), c, &outcome);
    ++outcomes[outcome];
    if (failure.empty())
      continue;
    const Case small = zun::model_based::shrink(c, [&](const Case& trial) {
      return kind(zun::model_based::check_case(plugin(), trial)) == kind(failure);
    });
    ADD_FAILURE() << "seed " << seed << ": " << failure << "\nshrunk (fuel " << small.fuel
                  << ", hyperparameters " << small.hyperparameters.value_or("absent")
                  << ", now: " << zun::model_based::check_case(plugin(), small) << "):\n"
                  << zun::model_based::to_dimacs(small.challenge);
    return;
  }
  for (const auto& [outcome, count] : outcomes)
    std::cout << "  " << outcome << ": " << count << '\n';
}

// The shrinker on a failure of its own making, "the formula is unsatisfiable": a 2-variable core
// hidden among satisfiable clauses over other variables comes out alone, renamed from 1 (dropping
// literals may shrink it further, to x and not x).
TEST(ModelBased, ShrinkingKeepsTheFailureAndDropsTheRest) {
  Case c;
  c.challenge.num_variables = 20;
  c.challenge.clauses = {{3, 4, 5}, {7, 9},   {-10, 11}, {7, -9},  {12, -13, 14},
                         {-7, 9},   {18, 19}, {-7, -9},  {-3, 15}, {16}};
  auto unsatisfiable = [](const Case& trial) {
    return zun::model_based::satisfiable(trial.challenge) == std::optional<bool>(false);
  };
  ASSERT_TRUE(unsatisfiable(c));
  const Case small = zun::model_based::shrink(c, unsatisfiable);
  EXPECT_TRUE(unsatisfiable(small));
  EXPECT_LE(small.challenge.num_variables, 2u);
  EXPECT_LE(small.challenge.clauses.size(), 4u);
  for (const auto& clause : small.challenge.clauses)
    for (std::int32_t lit : clause)
      EXPECT_TRUE(lit == 1 || lit == -1 || lit == 2 || lit == -2) << lit;
  std::size_t literals = 0;
  for (const auto& clause : small.challenge.clauses)
    literals += clause.size();
  EXPECT_LE(literals, 6u) << zun::model_based::to_dimacs(small.challenge);
}

TEST(ModelBased, CasesAreFixedByTheirSeed) {
  const Case a = zun::model_based::generate_case(42);
  const Case b = zun::model_based::generate_case(42);
  EXPECT_EQ(a.challenge.clauses, b.challenge.clauses);
  EXPECT_EQ(a.challenge.seed, b.challenge.seed);
  EXPECT_EQ(a.hyperparameters, b.hyperparameters);
  EXPECT_EQ(a.fuel, b.fuel);
}

} // namespace
