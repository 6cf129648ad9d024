// The host's proof of unsatisfiability: the solver's cleaning and unit propagation meet an
// empty clause, and nothing else counts; the same propagation under assumptions lists what they
// imply beyond the formula's own units.
#include <gtest/gtest.h>

#include "runtime/refutation.hpp"

namespace zun::host {
namespace {

struct RefutationCase {
  const char* label;
  std::uint64_t num_variables;
  std::vector<satisfiability::Clause> clauses;
  bool refuted;
};

class RefutationTest : public ::testing::TestWithParam<RefutationCase> {};

TEST_P(RefutationTest, EmptyClauseOrNot) {
  const RefutationCase& c = GetParam();
  satisfiability::Challenge challenge;
  challenge.num_variables = c.num_variables;
  challenge.clauses = c.clauses;
  EXPECT_EQ(refuted_by_propagation(challenge), c.refuted);
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, RefutationTest,
    ::testing::Values(
        RefutationCase{"opposite_units", 1, {{1}, {-1}}, true},
        RefutationCase{"input_empty_clause", 2, {{1}, {}, {1, 2}}, true},
        // A conflict only the second pass reaches: (2) is derived after (-2, 3) was kept.
        RefutationCase{"conflict_in_a_later_pass", 3, {{-2, 3}, {-3}, {1}, {-1, 2}}, true},
        RefutationCase{"repeated_literal_unit", 1, {{1, 1}, {-1}}, true},
        RefutationCase{"chain_leaves_a_clause", 4, {{1}, {-1, 2}, {-2, 3, 4}}, false},
        RefutationCase{"every_clause_removed", 2, {{1}, {1, 2}}, false},
        RefutationCase{"tautologies_only", 2, {{1, -1}, {2, 1, -2}}, false},
        // Unsatisfiable, but not by unit propagation: that is not the host's to claim.
        RefutationCase{
            "unsatisfiable_without_units", 2, {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}}, false}),
    [](const auto& info) { return std::string(info.param.label); });

struct AssumptionCase {
  const char* label;
  std::uint64_t num_variables;
  std::vector<satisfiability::Clause> clauses;
  std::vector<satisfiability::Literal> assumptions;
  bool conflict;
  std::vector<satisfiability::Literal> implied;
};

class AssumedPropagationTest : public ::testing::TestWithParam<AssumptionCase> {};

TEST_P(AssumedPropagationTest, ImpliesWhatTheFormulaAloneDoesNot) {
  const AssumptionCase& c = GetParam();
  satisfiability::Challenge challenge;
  challenge.num_variables = c.num_variables;
  challenge.clauses = c.clauses;
  const AssumedPropagation propagation = propagate_assumptions(challenge, c.assumptions);
  EXPECT_EQ(propagation.conflict, c.conflict);
  EXPECT_EQ(propagation.implied, c.implied);
}

// At most one of 1..4 (pairwise), as a cardinality encoding gives it.
const std::vector<satisfiability::Clause> at_most_one = {{-1, -2}, {-1, -3}, {-1, -4},
                                                         {-2, -3}, {-2, -4}, {-3, -4}};

INSTANTIATE_TEST_SUITE_P(
    Formulas, AssumedPropagationTest,
    ::testing::Values(
        AssumptionCase{"no_assumptions", 4, at_most_one, {}, false, {}},
        AssumptionCase{"one_excludes_the_rest", 4, at_most_one, {3}, false, {3, -1, -2, -4}},
        AssumptionCase{"two_clash", 4, at_most_one, {1, 2}, true, {}},
        AssumptionCase{"opposite_assumptions", 2, {{1, 2}}, {-2, 2}, true, {}},
        AssumptionCase{"repeated_assumption_once", 2, {{-1, 2}}, {1, 1}, false, {1, 2}},
        // A unit of the formula is fixed without the assumptions: neither listed nor a clash.
        AssumptionCase{
            "fixed_by_the_formula_alone", 3, {{1}, {-1, 2}, {-2, -3, 1}}, {1, -3}, false, {-3}},
        AssumptionCase{"against_a_unit_of_the_formula", 2, {{2}, {1, 2}}, {-2}, true, {}},
        AssumptionCase{"formula_refuted_alone", 1, {{1}, {-1}}, {}, true, {}},
        AssumptionCase{"chain_through_later_clauses",
                       4,
                       {{-3, 4}, {-2, 3}, {-1, 2}},
                       {1},
                       false,
                       {1, 2, 3, 4}},
        // A variable above the formula's count is a free one.
        AssumptionCase{"variable_beyond_the_formula", 2, {{1, 2}}, {-5, -1}, false, {-5, -1, 2}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace zun::host
