// The host's proof of unsatisfiability: the solver's cleaning and unit propagation meet an
// empty clause, and nothing else counts.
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

} // namespace
} // namespace zun::host
