// The host's account of the bundled solver's plan (path, fuel budget and its source, flip limit)
// must be the plan the solver itself follows: each case is run through the solver, whose run
// report gives the flip limit it used.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runtime/refutation.hpp"
#include "runtime/search_plan.hpp"
#include "satisfiability/vorant/mod.hpp"

namespace zun::host {
namespace {

using satisfiability::Challenge;

// One generated instance with a hyperparameter text, or none, and the plan expected for it. The
// source is the name of the key that supplied the budget, or "default".
struct PlanCase {
  const char* label;
  std::uint64_t variables;
  std::uint32_t clauses_per_thousand;
  std::optional<std::string> hyperparameters;
  bool dense;
  const char* source; // of the fuel budget
  bool searches;      // the solver's path reaches its search (or its flip limit of 0)
};

// The solver's report of the same run.
vorant::RunReport solver_report(const Challenge& challenge,
                                const std::optional<std::string>& hyperparameters) {
  // Named, not a temporary, because the solver works on the view inside it until the call returns.
  const satisfiability::ChallengeViewStorage storage(challenge);
  vorant::OptionalHyperparameters map;
  if (hyperparameters)
    map = nlohmann::json::parse(*hyperparameters).get<nlohmann::json::object_t>();
  // Accepts each solution and drops it: only the report is wanted, and an empty error tells the
  // solver to go on.
  auto save = [](const satisfiability::Solution&) { return vorant::MaybeError(); };
  vorant::RunReport report;
  EXPECT_FALSE(vorant::solve_challenge(storage.view, save, map, &report));
  return report;
}

class SearchPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SearchPlanTest, IsThePlanTheSolverFollows) {
  const PlanCase& c = GetParam();
  const Challenge challenge =
      Challenge::generate_instance(satisfiability::Seed{1}, {c.variables, c.clauses_per_thousand});
  // The plan is made in two steps: plan_search leaves the flip limit unset, and simplify_for_plan
  // fills it in from the simplified formula. The checks between them hold that order.
  auto plan = plan_search(challenge, c.hyperparameters);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->simplified);
  EXPECT_FALSE(plan->max_flips);
  simplify_for_plan(*plan, challenge);
  EXPECT_TRUE(plan->simplified);
  EXPECT_FALSE(plan->refuted);
  const vorant::RunReport report = solver_report(challenge, c.hyperparameters);
  EXPECT_EQ(plan->path, report.path);
  // The expected path is checked as well as the solver's, since host and solver could agree on the
  // wrong one.
  EXPECT_EQ(plan->path == vorant::SearchPath::dense, c.dense);
  EXPECT_EQ(plan->fuel_budget_source, c.source);
  // The key is the path's own key even when the budget came from elsewhere: sparse_fallback has
  // the key max_fuel_low and the source max_fuel.
  EXPECT_EQ(plan->fuel_budget_key, c.dense ? "max_fuel_high" : "max_fuel_low");
  EXPECT_EQ(plan->max_flips.has_value(), c.searches);
  if (c.searches) {
    EXPECT_EQ(*plan->max_flips, report.max_flips);
    // Checked in both directions: a limit of 0 means the solver ended for want of budget, and any
    // other limit means it didn't.
    EXPECT_EQ(*plan->max_flips == 0, report.ended == vorant::RunEnd::NoBudget);
  }
}

// The sparse rows stay at 4000 clauses per thousand variables or below and the dense ones at 4260
// or above, so the border between the paths isn't pinned here. A max_fuel_low of 0 is still a
// given budget: it doesn't fall back to max_fuel or the default, and yields a limit of 0 flips or
// more, not a missing one.
INSTANTIATE_TEST_SUITE_P(
    Budgets, SearchPlanTest,
    ::testing::Values(
        PlanCase{"sparse_default", 300, 3800, std::nullopt, false, "default", true},
        PlanCase{"sparse_low", 300, 4000, R"({"max_fuel_low": 2e5})", false, "max_fuel_low", true},
        PlanCase{"sparse_fallback", 300, 4000, R"({"max_fuel": 3e5})", false, "max_fuel", true},
        // A low budget that is no number gives the default, and max_fuel is not consulted.
        PlanCase{"sparse_low_mistyped", 300, 3800, R"({"max_fuel_low": "2e5", "max_fuel": 3e5})",
                 false, "default", true},
        PlanCase{"sparse_no_budget", 300, 4000, R"({"max_fuel_low": 0})", false, "max_fuel_low",
                 true},
        PlanCase{"dense_high", 100, 4260, R"({"max_fuel_high": 1e5})", true, "max_fuel_high", true},
        // The dense path reads max_fuel_high only.
        PlanCase{"dense_ignores_sparse_keys", 100, 4300,
                 R"({"max_fuel_low": 1e5, "max_fuel": 1e5, "max_fuel_high": 2e5})", true,
                 "max_fuel_high", true},
        PlanCase{"dense_below_setup", 100, 4300, R"({"max_fuel_high": 1000})", true,
                 "max_fuel_high", true},
        PlanCase{"no_clauses", 10, 0, std::nullopt, false, "default", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SearchPlan, TheSpecifiedDenseFlipLimit) {
  // 10000 variables in 43000 distinct 3-literal clauses, no unit, no tautology: the working
  // density is 4.3 and L is 3, the case whose flip limit is 48,203,570.
  Challenge challenge;
  challenge.num_variables = 10000;
  // For c = 0, a, b and d are 0, 1 and 5000, giving {1, -2, 5001}; for c = 10000 they are 0, 29
  // and 5002, giving {1, -30, 5003}. Where b or d would name the variable of a, it moves on by
  // one, wrapping at 10000: a repeated variable would make a tautology or a shorter clause, and
  // the working density or L would change.
  for (std::int32_t c = 0; c < 43000; ++c) {
    const std::int32_t a = c % 10000, b = (c / 10000 + 1 + c % 9973) % 10000;
    const std::int32_t d = (a + 2 * (c / 10000) + 5000) % 10000;
    challenge.clauses.push_back({a + 1, -(b + 1 == a + 1 ? (b + 1) % 10000 + 1 : b + 1),
                                 d + 1 == a + 1 ? (d + 1) % 10000 + 1 : d + 1});
  }
  auto plan = plan_search(challenge, std::nullopt);
  ASSERT_TRUE(plan);
  simplify_for_plan(*plan, challenge);
  EXPECT_EQ(plan->path, vorant::SearchPath::dense);
  EXPECT_EQ(plan->fuel_budget, 1e10);
  EXPECT_EQ(plan->fuel_budget_source, "default");
  EXPECT_EQ(plan->max_flips, 48203570u);
}

// The plan's simplification is the host's refutation: the same verdict on the same formulas.
TEST(SearchPlan, RefutesExactlyAsTheHostDoes) {
  // The first two are refuted: {1} against {-1}, and in the second 1 gives 2, 2 gives 3, and 3
  // meets {-3}, with the clauses listed so that one pass in order isn't enough. The third
  // propagates without conflict, and the fourth has no unit clause to start from.
  for (const std::vector<satisfiability::Clause>& clauses :
       std::vector<std::vector<satisfiability::Clause>>{
           {{1}, {-1}}, {{-2, 3}, {-3}, {1}, {-1, 2}}, {{1}, {1, 2}}, {{1, 2}, {-1, 2}, {2, -3}}}) {
    Challenge challenge;
    challenge.num_variables = 3;
    challenge.clauses = clauses;
    auto plan = plan_search(challenge, std::nullopt);
    ASSERT_TRUE(plan);
    simplify_for_plan(*plan, challenge);
    EXPECT_EQ(plan->refuted, refuted_by_propagation(challenge));
    if (plan->refuted)
      EXPECT_FALSE(plan->max_flips);
  }
}

// An empty text is still a text and is refused, unlike std::nullopt, which stands for the
// defaults.
TEST(SearchPlan, NoPlanForATextTheSolverRefuses) {
  const Challenge challenge = Challenge::generate_instance(satisfiability::Seed{1}, {20, 4000});
  for (const char* text : {"[1]", "{", "max_fuel=3", ""})
    EXPECT_FALSE(plan_search(challenge, std::string(text))) << text;
}

struct WarningCase {
  const char* label;
  const char* text;
  std::vector<std::string> warnings; // parts, one per warning
};

class HyperparameterWarningTest : public ::testing::TestWithParam<WarningCase> {};

// The counts must match before the loop indexes both lists, and the warnings are compared in
// order, each by a part of its text.
TEST_P(HyperparameterWarningTest, NamesWhatTheSolverWillNotUse) {
  const auto warnings = hyperparameter_warnings(GetParam().text);
  ASSERT_EQ(warnings.size(), GetParam().warnings.size()) << ::testing::PrintToString(warnings);
  for (std::size_t i = 0; i < warnings.size(); ++i)
    EXPECT_NE(warnings[i].find(GetParam().warnings[i]), std::string::npos) << warnings[i];
}

// A text that is no object gives no warnings, since plan_search refuses it outright. In the last
// row the JSON escape becomes a real escape character when parsed, so the warning has to escape it
// again or a terminal would act on it.
INSTANTIATE_TEST_SUITE_P(
    Texts, HyperparameterWarningTest,
    ::testing::Values(
        WarningCase{"all_read", R"({"max_fuel_high": 1, "max_fuel_low": 2, "max_fuel": 3})", {}},
        WarningCase{"not_an_object", "[1]", {}},
        WarningCase{"unknown_key",
                    R"({"max_fuel_hihg": 1e6})",
                    {"vorant does not read the key \"max_fuel_hihg\""}},
        WarningCase{
            "mistyped_budget",
            R"({"max_fuel_low": "1e6", "noise": 0.5})",
            {"\"max_fuel_low\" is a JSON string, not a number", "does not read the key \"noise\""}},
        WarningCase{"control_characters_escaped", "{\"a\\u001b[2J\": 1}", {"\"a\\u001b[2J\""}}),
    [](const auto& info) { return std::string(info.param.label); });

// Both keys are set so that the budget holds whichever path the instance takes. Other keys are
// kept, in sorted order, and a whole number is written as a double: 5 becomes 5.0.
TEST(SearchFuel, SetsBothPathKeysAndRefusesASecondBudget) {
  EXPECT_EQ(with_search_fuel(std::nullopt, 1e7).value_or(""),
            R"({"max_fuel_high":10000000.0,"max_fuel_low":10000000.0})");
  EXPECT_EQ(with_search_fuel(std::string(R"({"a": [1]})"), 5).value_or(""),
            R"({"a":[1],"max_fuel_high":5.0,"max_fuel_low":5.0})");
  // Refused are a text that already sets a budget, even for one path, and a text that isn't a JSON
  // object.
  for (const char* text : {R"({"max_fuel": 1})", R"({"max_fuel_high": 1})", "[]", "{"}) {
    const Result<std::string> refused = with_search_fuel(std::string(text), 5);
    ASSERT_FALSE(refused) << text;
    EXPECT_NE(refused.failure().message.find("--search-fuel"), std::string::npos) << text;
    EXPECT_EQ(refused.failure().exit_status, exit_usage) << text;
  }
}

} // namespace
} // namespace zun::host
