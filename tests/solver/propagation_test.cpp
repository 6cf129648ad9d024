// Unit propagation: passes in order, forced values taking effect within the pass, three outcomes.
#include <gtest/gtest.h>

#include "working_clauses_fixture.hpp"

namespace zun::testing {
namespace {

using vorant::PropagationOutcome;

// One row of the table: an input formula and the end state expected of it. Literals must stay
// within -4 to 4, since the test body fixes the variable count at 4.
struct PropagationCase {
  const char* name;
  ClauseList input;
  PropagationOutcome outcome;
  // Compared in order, so a row lists the surviving clauses, and the literals within them, as they
  // stood in the input. Equal clauses left by shortening are listed as often as they occur.
  ClauseList expected;                  // the clause list after a Simplified or NoClauseLeft
  // Index v stands for variable v + 1. EmptyClause rows leave both flag lists empty because they
  // are never compared; other rows need all four entries, as vector equality also checks the size.
  std::vector<std::uint8_t> fixed_true; // variables 1..4
  std::vector<std::uint8_t> fixed_false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failure would dump the row's raw bytes.
void PrintTo(const PropagationCase& c, std::ostream* os) {
  *os << c.name;
}

class Propagation : public ::testing::TestWithParam<PropagationCase> {};

TEST_P(Propagation, ReachesTheFixpoint) {
  const PropagationCase& test = GetParam();
  auto clauses = working_clauses_of(test.input, 4);
  // Both start at zero, so a flag set afterwards comes from propagation. The clauses, too, are
  // changed in place by the call below.
  std::vector<std::uint8_t> fixed_true(4, 0), fixed_false(4, 0);
  const auto outcome = vorant::propagate_units(clauses, fixed_true, fixed_false);
  // A wrong outcome ends the test here, before lists that mean nothing under it are compared.
  ASSERT_EQ(outcome, test.outcome);
  if (outcome == PropagationOutcome::EmptyClause)
    return; // the path ends; what is left of the list is not used
  EXPECT_EQ(clause_list_of(clauses), test.expected);
  // Forced units leave the clause list, so these flags are what records them. In negative_unit, -3
  // sets fixed_false[2], while 4 stays unfixed because (-3, 4) is already satisfied.
  EXPECT_EQ(fixed_true, test.fixed_true);
  EXPECT_EQ(fixed_false, test.fixed_false);
}

// Clause order is part of what the rows test. The two chain rows hold the same clauses: with (-2,
// 3, 4) first, 2 is not yet forced when that clause is met, so -2 can go only in a later pass, yet
// the result is the same. The names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Propagation,
    ::testing::Values(
        PropagationCase{"chain_within_one_pass",
                        {{1}, {-1, 2}, {-2, 3, 4}},
                        PropagationOutcome::Simplified,
                        {{3, 4}},
                        {1, 1, 0, 0},
                        {0, 0, 0, 0}},
        PropagationCase{"chain_over_three_passes",
                        {{-2, 3, 4}, {1}, {-1, 2}},
                        PropagationOutcome::Simplified,
                        {{3, 4}},
                        {1, 1, 0, 0},
                        {0, 0, 0, 0}},
        PropagationCase{
            "contradicting_units", {{1}, {-1}}, PropagationOutcome::EmptyClause, {}, {}, {}},
        PropagationCase{"satisfied_clause_goes",
                        {{1}, {1, 2}},
                        PropagationOutcome::NoClauseLeft,
                        {},
                        {1, 0, 0, 0},
                        {0, 0, 0, 0}},
        PropagationCase{"negative_unit",
                        {{-3}, {3, 1, 2}, {-3, 4}},
                        PropagationOutcome::Simplified,
                        {{1, 2}},
                        {0, 0, 0, 0},
                        {0, 0, 1, 0}},
        PropagationCase{"nothing_to_propagate",
                        {},
                        PropagationOutcome::NoClauseLeft,
                        {},
                        {0, 0, 0, 0},
                        {0, 0, 0, 0}},
        PropagationCase{"empty_input_clause_first",
                        {{1}, {}, {2}},
                        PropagationOutcome::EmptyClause,
                        {},
                        {},
                        {}},
        PropagationCase{"empty_input_clause_after_units_only",
                        {{1}, {2}, {}},
                        PropagationOutcome::EmptyClause,
                        {},
                        {},
                        {}},
        PropagationCase{"no_units_passes_unchanged",
                        {{1, -2}, {2, 3, -4}, {-1, 4}},
                        PropagationOutcome::Simplified,
                        {{1, -2}, {2, 3, -4}, {-1, 4}},
                        {0, 0, 0, 0},
                        {0, 0, 0, 0}},
        // (-1) comes after the clauses it shortens, so they change in the second pass only: (1, 2)
        // becomes the unit (2), (-2, 3, 4) loses -2; the kept clauses keep their relative order.
        PropagationCase{"clauses_keep_their_order",
                        {{3, 4, 1}, {1, 2}, {-1}, {-2, 3, 4}, {4, -3}},
                        PropagationOutcome::Simplified,
                        {{3, 4}, {3, 4}, {4, -3}},
                        {0, 1, 0, 0},
                        {1, 0, 0, 0}},
        PropagationCase{"forced_false_literal_empties_a_clause",
                        {{-1}, {-2}, {1, 2}},
                        PropagationOutcome::EmptyClause,
                        {},
                        {},
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zun::testing
