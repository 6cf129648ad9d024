// The built plug-ins through dlopen: what they export, that the metered one charges real
// solves, that both placements of the pass agree on them, and that runs are deterministic.
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <filesystem>

#include "child_process.hpp"
#include "plugin_harness.hpp"
#include "test_name.hpp"

namespace {

using zun::test::Challenge;
using zun::test::Counters;
using zun::test::generated;
using zun::test::Plugin;
using zun::test::run_in_child;
using zun::test::SeedKind;
using zun::test::SolveResult;

constexpr std::int64_t large_budget = std::int64_t{1} << 50;

Plugin& load(const char* path) {
  // Loaded once per process and never unloaded: the static destructors stay valid.
  auto* plugin = new Plugin(path);
  *plugin->fuel_remaining = large_budget;
  return *plugin;
}
Plugin& tree() {
  static Plugin& plugin = load(ZUN_PLUGIN_TREE);
  return plugin;
}
Plugin& per_block() {
  static Plugin& plugin = load(ZUN_PLUGIN_PER_BLOCK);
  return plugin;
}
Plugin& unmetered() {
  static Plugin& plugin = load(ZUN_PLUGIN_UNMETERED);
  return plugin;
}

// Other tests solve with one placement only, so the two start a comparison from the same
// counters: the per-block plug-in takes the spanning-tree one's.
Counters start_alike() {
  const Counters start = tree().counters();
  *per_block().fuel_remaining = start.fuel_remaining;
  *per_block().runtime_signature = start.runtime_signature;
  return start;
}

std::set<std::string> defined_dynamic_symbols(const std::string& path) {
  std::set<std::string> names;
  std::unique_ptr<FILE, int (*)(FILE*)> nm(
      popen(("nm -D --defined-only '" + path + "'").c_str(), "r"), pclose);
  if (!nm)
    return names;
  char line[512];
  while (std::fgets(line, sizeof line, nm.get()) != nullptr) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (fields >> address >> kind >> name)
      names.insert(name);
  }
  return names;
}

class PluginExports : public testing::TestWithParam<const char*> {};

TEST_P(PluginExports, ExportNothingButTheAbi) {
  const std::set<std::string> expected{"entry_point",          "help",
                                       "zun_abi_version",      "__fuel_remaining",
                                       "__runtime_signature",  "__curr_memory_usage",
                                       "__total_memory_usage", "__max_memory_usage"};
  EXPECT_EQ(defined_dynamic_symbols(GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, PluginExports,
                         testing::Values(ZUN_PLUGIN_TREE, ZUN_PLUGIN_PER_BLOCK,
                                         ZUN_PLUGIN_UNMETERED),
                         [](const auto& info) {
                           return zun::testing::test_name(
                               std::filesystem::path(info.param).stem().string());
                         });

TEST(PluginMetering, AMeteredSolveChargesFuelAndMovesTheSignature) {
  const Challenge challenge = generated(SeedKind::zero, 200, 4200);
  const Counters before = tree().counters();
  const SolveResult result = tree().solve(challenge);
  ASSERT_FALSE(result.error) << *result.error;
  ASSERT_FALSE(result.saves.empty());
  EXPECT_LT(result.after.fuel_remaining, before.fuel_remaining);
  EXPECT_NE(result.after.runtime_signature, before.runtime_signature);
}

TEST(PluginMetering, TheUnmeteredPluginLeavesItsCountersAlone) {
  const Challenge challenge = generated(SeedKind::zero, 200, 4200);
  const Counters before = unmetered().counters();
  const SolveResult result = unmetered().solve(challenge);
  ASSERT_FALSE(result.error) << *result.error;
  EXPECT_EQ(result.after, before);
  // The same saves as the metered build: metering does not change what the solver does.
  EXPECT_EQ(result.saves, tree().solve(challenge).saves);
}

struct SolveCase {
  const char* name;
  SeedKind seed;
  std::uint64_t num_variables;
  std::uint32_t clauses_per_thousand;
  std::optional<std::string> hyperparameters;
};

void PrintTo(const SolveCase& run, std::ostream* out) {
  *out << run.name;
}

// Reference runs of every way a solve can end, with budgets that keep them short.
const SolveCase identity_runs[] = {
    {"sparse_solved", SeedKind::zero, 200, 4200, std::nullopt},
    {"sparse_solved_tail_ff", SeedKind::tail_ff, 300, 4100, std::nullopt},
    {"sparse_early_handoff", SeedKind::zero, 100, 500, std::nullopt},
    {"sparse_exhausted", SeedKind::counting, 500, 4205, R"({"max_fuel_low": 3e7})"},
    {"sparse_no_budget", SeedKind::zero, 100, 4000, R"({"max_fuel_low": 0})"},
    {"dense_solved", SeedKind::zero, 100, 4267, std::nullopt},
    {"dense_two_variables", SeedKind::counting, 2, 5000, std::nullopt},
    {"dense_no_clause_left", SeedKind::zero, 3, 5000, std::nullopt},
    {"dense_exhausted", SeedKind::zero, 300, 4300, R"({"max_fuel_high": 2e7})"},
    {"malformed_hyperparameters", SeedKind::zero, 50, 3000, R"({"max_fuel": )"},
};

class PlacementIdentity : public testing::TestWithParam<SolveCase> {};

// The test that keeps the spanning-tree placement honest: on real solves it must charge the
// same fuel and fold the same signature as plain per-block updates, at every save and at the
// end, whatever path the solver takes (faults in the hyperparameter text included).
TEST_P(PlacementIdentity, SpanningTreeChargesExactlyLikePerBlock) {
  const SolveCase& run = GetParam();
  const Challenge challenge = generated(run.seed, run.num_variables, run.clauses_per_thousand);
  const Counters tree_before = start_alike();
  const SolveResult placed = tree().solve(challenge, run.hyperparameters);
  const SolveResult plain = per_block().solve(challenge, run.hyperparameters);
  EXPECT_EQ(placed.error, plain.error);
  EXPECT_EQ(placed.saves, plain.saves);
  EXPECT_EQ(placed.at_saves, plain.at_saves);
  EXPECT_EQ(placed.after, plain.after);
  EXPECT_LT(placed.after.fuel_remaining, tree_before.fuel_remaining);
}

// An invalid challenge is refused on the way in, by metered code all the same.
TEST(PlacementIdentityOnErrors, AnInvalidChallengeChargesAlikeInBothPlacements) {
  Challenge challenge = generated(SeedKind::zero, 20, 3000);
  challenge.clauses.back().back() = 0;
  start_alike();
  const SolveResult placed = tree().solve(challenge);
  const SolveResult plain = per_block().solve(challenge);
  ASSERT_TRUE(placed.error);
  EXPECT_EQ(placed.error, plain.error);
  EXPECT_TRUE(placed.saves.empty());
  EXPECT_EQ(placed.after, plain.after);
}

INSTANTIATE_TEST_SUITE_P(RealSolves, PlacementIdentity, testing::ValuesIn(identity_runs),
                         [](const testing::TestParamInfo<SolveCase>& info) {
                           return info.param.name;
                         });

// A fresh process, the same challenge: the same fuel and signature.
TEST(PluginMetering, TwoProcessesChargeTheSameFuelAndSignature) {
  const auto solve_in_child = [] {
    return run_in_child([] {
      Plugin plugin(ZUN_PLUGIN_TREE);
      *plugin.fuel_remaining = large_budget;
      const SolveResult result = plugin.solve(generated(SeedKind::counting, 300, 4100));
      std::printf("%lld %llu %zu\n", static_cast<long long>(result.after.fuel_remaining),
                  static_cast<unsigned long long>(result.after.runtime_signature),
                  result.saves.size());
      return 0;
    });
  };
  const auto first = solve_in_child();
  const auto second = solve_in_child();
  ASSERT_TRUE(first.exited && first.status == 0);
  EXPECT_FALSE(first.output.empty());
  EXPECT_EQ(first.output, second.output);
}

// The host's budget ends a real solve: exit status 87 and the signature line, nothing else.
TEST(PluginMetering, AnExhaustedBudgetEndsTheProcessWithTheSignature) {
  for (const std::int64_t budget : {std::int64_t{0}, std::int64_t{2000}}) {
    const auto run = run_in_child([budget] {
      Plugin plugin(ZUN_PLUGIN_TREE);
      *plugin.fuel_remaining = budget;
      plugin.solve(generated(SeedKind::counting, 300, 4100));
      return 0;
    });
    ASSERT_TRUE(run.exited) << "budget " << budget;
    EXPECT_EQ(run.status, ZUN_FUEL_EXHAUSTED_EXIT_STATUS) << "budget " << budget;
    EXPECT_TRUE(std::regex_match(run.output, std::regex("\nRuntime signature: [0-9]+\n")))
        << "budget " << budget << ", output '" << run.output << "'";
  }
}

} // namespace

namespace {

struct BudgetCase {
  const char* name;
  SeedKind seed;
  std::uint64_t num_variables;
  std::uint32_t clauses_per_thousand;
  const char* key;     // the solver's fuel hyperparameter on this path
  double small_budget; // both budgets end the search by its flip limit, unsolved
  double large_budget;
};

void PrintTo(const BudgetCase& c, std::ostream* out) {
  *out << c.name;
}

std::string budget_text(const BudgetCase& c, double budget) {
  return std::string("{\"") + c.key + "\": " + std::to_string(budget) + "}";
}

class FuelCalibration : public testing::TestWithParam<BudgetCase> {};

// The solver sizes its flip limit from its own estimate of the fuel a flip costs. The fuel the
// metering charges per flip, measured as the extra fuel a larger budget's extra flips take, is
// between half of that estimate and all of it.
TEST_P(FuelCalibration, FuelPerFlipIsBetweenHalfAndAllOfTheSolversEstimate) {
  const BudgetCase& c = GetParam();
  const Challenge challenge = generated(c.seed, c.num_variables, c.clauses_per_thousand);
  auto fuel_used = [&](double budget) {
    const std::int64_t before = *tree().fuel_remaining;
    const SolveResult result = tree().solve(challenge, budget_text(c, budget));
    EXPECT_EQ(result.saves.size(), 1u) << "the search was meant to end unsolved";
    return static_cast<double>(before - result.after.fuel_remaining);
  };
  const double small = fuel_used(c.small_budget);
  const double large = fuel_used(c.large_budget);
  EXPECT_GT(large, small) << "more flips must charge more fuel";
  const double ratio = (large - small) / (c.large_budget - c.small_budget);
  RecordProperty("fuel_per_flip_over_estimate", std::to_string(ratio));
  std::printf("%s: fuel per flip / solver's estimate = %.4f (fuel %.0f at %.3g, %.0f at %.3g)\n",
              c.name, ratio, small, c.small_budget, large, c.large_budget);
  EXPECT_GE(ratio, 0.5);
  EXPECT_LE(ratio, 1.0);
}

class HostBudget : public testing::TestWithParam<BudgetCase> {};

// So a host that gives the plug-in exactly the solver's budget sees the search end by its own
// flip limit, not by fuel exhaustion.
TEST_P(HostBudget, EqualToTheSolversLetsTheSearchEndByItself) {
  const BudgetCase& c = GetParam();
  const auto run = run_in_child([&c] {
    Plugin plugin(ZUN_PLUGIN_TREE);
    *plugin.fuel_remaining = static_cast<std::int64_t>(c.large_budget);
    const SolveResult result = plugin.solve(
        generated(c.seed, c.num_variables, c.clauses_per_thousand), budget_text(c, c.large_budget));
    return result.saves.size() == 1 && *plugin.fuel_remaining >= 0 ? 0 : 1;
  });
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0) << run.output;
}

const BudgetCase small_cases[] = {
    {"sparse", SeedKind::counting, 500, 4205, "max_fuel_low", 1.5e7, 3e7},
    {"dense", SeedKind::zero, 300, 4300, "max_fuel_high", 1e7, 2e7},
};
// The set-up of a large formula charges far more than the solver's estimate of it (which grows
// with the square root of the variables; the set-up is linear in the formula): about 1.7e7 for
// 3 x 10^4 variables and 6e7 for 10^5, so budgets this small leave no room for the host-budget
// test. The fuel per flip is measured all the same.
const BudgetCase large_cases[] = {
    {"sparse_30000", SeedKind::zero, 30000, 4000, "max_fuel_low", 4e7, 8e7},
    {"dense_30000", SeedKind::zero, 30000, 4300, "max_fuel_high", 4e7, 8e7},
    {"sparse_100000", SeedKind::zero, 100000, 4150, "max_fuel_low", 4e7, 8e7},
    // From 4195 per thousand the clause choice draws three candidates: the costliest sparse step.
    {"sparse_100000_three_way", SeedKind::zero, 100000, 4200, "max_fuel_low", 4e7, 8e7},
    {"dense_100000", SeedKind::zero, 100000, 4260, "max_fuel_high", 4e7, 8e7},
};

auto case_name = [](const testing::TestParamInfo<BudgetCase>& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(Small, FuelCalibration, testing::ValuesIn(small_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Small, HostBudget, testing::ValuesIn(small_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Large, FuelCalibration, testing::ValuesIn(large_cases), case_name);

} // namespace
