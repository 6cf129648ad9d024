// The built plug-ins through dlopen: what they export, that the metered one charges real
// solves, that both placements of the pass agree on them, and that runs are deterministic.
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "plugin_harness.hpp"

namespace {

using zun::test::Counters;
using zun::test::Formula;
using zun::test::Plugin;
using zun::test::random_formula;
using zun::test::run_in_child;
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
  const std::set<std::string> expected{
      "entry_point",          "help",                 "zun_abi_version",   "__fuel_remaining",
      "__runtime_signature",  "__curr_memory_usage", "__total_memory_usage", "__max_memory_usage"};
  EXPECT_EQ(defined_dynamic_symbols(GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, PluginExports,
                         testing::Values(ZUN_PLUGIN_TREE, ZUN_PLUGIN_PER_BLOCK,
                                         ZUN_PLUGIN_UNMETERED));

TEST(PluginMetering, AMeteredSolveChargesFuelAndMovesTheSignature) {
  const Formula formula = random_formula(200, 4000, 1);
  const Counters before = tree().counters();
  const SolveResult result = tree().solve(formula, 1);
  ASSERT_FALSE(result.error) << *result.error;
  ASSERT_FALSE(result.saves.empty());
  EXPECT_LT(result.after.fuel_remaining, before.fuel_remaining);
  EXPECT_NE(result.after.runtime_signature, before.runtime_signature);
}

TEST(PluginMetering, TheUnmeteredPluginLeavesItsCountersAlone) {
  const Formula formula = random_formula(200, 4000, 1);
  const Counters before = unmetered().counters();
  const SolveResult result = unmetered().solve(formula, 1);
  ASSERT_FALSE(result.error) << *result.error;
  EXPECT_EQ(result.after, before);
  // The same saves as the metered build: metering does not change what the solver does.
  EXPECT_EQ(result.saves, tree().solve(formula, 1).saves);
}

struct SolveCase {
  const char* name;
  std::uint64_t num_variables;
  std::uint64_t clauses_per_thousand;
  std::uint64_t seed;
  std::optional<std::string> hyperparameters;
};

void PrintTo(const SolveCase& run, std::ostream* out) { *out << run.name; }

const SolveCase identity_runs[] = {
    {"sparse_200", 200, 4000, 1, std::nullopt},
    {"sparse_300_near_threshold", 300, 4200, 2, std::nullopt},
    {"sparse_budgeted", 500, 4150, 3, R"({"max_fuel_low": 3e6})"},
    {"dense_100", 100, 4300, 4, std::nullopt},
    {"dense_budgeted", 400, 4300, 5, R"({"max_fuel_high": 3e6})"},
    {"five_literal_dense", 60, 9000, 6, std::nullopt},
    {"malformed_hyperparameters", 50, 3000, 7, R"({"max_fuel": )"},
    {"empty_formula", 10, 0, 8, std::nullopt},
};

class PlacementIdentity : public testing::TestWithParam<SolveCase> {};

// The test that keeps the spanning-tree placement honest: on real solves it must charge the
// same fuel and fold the same signature as plain per-block updates, at every save and at the
// end, whatever path the solver takes (faults in the hyperparameter text included).
TEST_P(PlacementIdentity, SpanningTreeChargesExactlyLikePerBlock) {
  const SolveCase& run = GetParam();
  const Formula formula = random_formula(run.num_variables, run.clauses_per_thousand, run.seed,
                                         run.clauses_per_thousand > 5000 ? 5 : 3);
  const Counters tree_before = tree().counters();
  const Counters per_block_before = per_block().counters();
  ASSERT_EQ(tree_before, per_block_before);
  const SolveResult placed = tree().solve(formula, run.seed, run.hyperparameters);
  const SolveResult plain = per_block().solve(formula, run.seed, run.hyperparameters);
  EXPECT_EQ(placed.error, plain.error);
  EXPECT_EQ(placed.saves, plain.saves);
  EXPECT_EQ(placed.at_saves, plain.at_saves);
  EXPECT_EQ(placed.after, plain.after);
  EXPECT_LT(placed.after.fuel_remaining, tree_before.fuel_remaining);
}

INSTANTIATE_TEST_SUITE_P(RealSolves, PlacementIdentity, testing::ValuesIn(identity_runs),
                         [](const testing::TestParamInfo<SolveCase>& info) { return info.param.name; });

// A fresh process, the same challenge: the same fuel and signature.
TEST(PluginMetering, TwoProcessesChargeTheSameFuelAndSignature) {
  const auto solve_in_child = [] {
    return run_in_child([] {
      Plugin plugin(ZUN_PLUGIN_TREE);
      *plugin.fuel_remaining = large_budget;
      const SolveResult result = plugin.solve(random_formula(300, 4100, 9), 9);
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
      plugin.solve(random_formula(300, 4100, 9), 9);
      return 0;
    });
    ASSERT_TRUE(run.exited) << "budget " << budget;
    EXPECT_EQ(run.status, ZUN_FUEL_EXHAUSTED_EXIT_STATUS) << "budget " << budget;
    EXPECT_TRUE(std::regex_match(run.output, std::regex("\nRuntime signature: [0-9]+\n")))
        << "budget " << budget << ", output '" << run.output << "'";
  }
}

} // namespace
