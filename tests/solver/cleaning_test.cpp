// Clause cleaning: the swap-removal orders inside a clause and in the clause list.
#include <gtest/gtest.h>

#include "working_clauses_fixture.hpp"

namespace zun::testing {
namespace {

// Each row is turned into working clauses over 10 variables, cleaned in place, read back and
// compared as ordered lists, so a logically equal result in another order fails. The rows cover
// repeated literals, tautologies that drop out, and clauses that must stay as they are. A separate
// test takes the highest variable number.
struct CleaningCase {
  const char* name;
  ClauseList input;
  ClauseList expected;
};

// GoogleTest finds this by argument-dependent lookup and reports a row by its name.
void PrintTo(const CleaningCase& c, std::ostream* os) {
  *os << c.name;
}

class Cleaning : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(Cleaning, KeepsTheSwapRemovalOrder) {
  const CleaningCase& test = GetParam();
  auto clauses = working_clauses_of(test.input, 10);
  vorant::clean_clauses(clauses, 10);
  EXPECT_EQ(clause_list_of(clauses), test.expected);
}

// In moved_clause_examined_again, dropping (1, -1) puts (5, -5) in slot 0. That slot must be
// looked at again before going on, or the tautology would survive; then (3, 4) takes its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cleaning,
    ::testing::Values(
        CleaningCase{"repeat_replaced_by_last", {{1, 2, 1, 3}}, {{1, 2, 3}}},
        CleaningCase{"repeats_cascade_to_one_literal", {{3, 3, 3}}, {{3}}},
        CleaningCase{"repeat_in_second_place", {{1, 1, 2}}, {{1, 2}}},
        CleaningCase{"repeat_at_the_end", {{5, 4, 5}}, {{5, 4}}},
        CleaningCase{"two_literal_tautology", {{1, -1}}, {}},
        CleaningCase{"three_literal_tautology", {{1, 2, -1}}, {}},
        CleaningCase{"repeat_removed_before_negation_meets", {{1, 1, -1}}, {}},
        CleaningCase{"middle_tautology_takes_the_last",
                     {{1, 2}, {3, -3}, {4, 5}, {6, 7}},
                     {{1, 2}, {6, 7}, {4, 5}}},
        CleaningCase{"last_tautology_moves_nothing", {{1, 2}, {3, 4}, {5, -5}}, {{1, 2}, {3, 4}}},
        CleaningCase{"moved_clause_examined_again", {{1, -1}, {3, 4}, {5, -5}}, {{3, 4}}},
        // (7, 8) moves twice: into the slot of (2, -2), then into the slot of (1, -1).
        CleaningCase{"moved_twice_to_the_front", {{1, -1}, {2, -2}, {7, 8}, {3, -3}}, {{7, 8}}},
        CleaningCase{"empty_clause_untouched", {{}}, {{}}},
        CleaningCase{"units_untouched", {{2}, {-2}, {2}}, {{2}, {-2}, {2}}},
        CleaningCase{"different_variables_untouched", {{4, -7}}, {{4, -7}}},
        CleaningCase{"marks_cleared_between_clauses",
                     {{1, 2}, {-1, -2}, {1, 2, 2}},
                     {{1, 2}, {-1, -2}, {1, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Variable 10 equals the count passed in, the top of the range. Its two signs are not adjacent in
// the second clause, which still has to go.
TEST(Cleaning, NegationOfTheLargestVariable) {
  auto clauses = working_clauses_of({{10, -9}, {-10, 3, 10}}, 10);
  vorant::clean_clauses(clauses, 10);
  EXPECT_EQ(clause_list_of(clauses), (ClauseList{{10, -9}}));
}

} // namespace
} // namespace zun::testing
