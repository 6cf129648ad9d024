// The witness check the host applies to every save.
#include <gtest/gtest.h>

#include "runtime/verify.hpp"

namespace zun::host {
namespace {

struct CheckCase {
  const char* label;
  std::vector<std::uint8_t> variables;
  bool well_formed;
  std::uint64_t unsatisfied;
  const char* problem;
};

class CheckAssignmentTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckAssignmentTest, CountsUnsatisfiedClauses) {
  satisfiability::Challenge challenge;
  challenge.num_variables = 3;
  // An empty clause is satisfied by nothing; a tautology by everything.
  challenge.clauses = {{1, -2}, {2, 3}, {-1, -3}, {}, {3, -3}};
  const CheckCase& c = GetParam();
  const SaveCheck check = check_assignment(challenge, c.variables);
  EXPECT_EQ(check.well_formed, c.well_formed);
  EXPECT_EQ(check.problem, c.problem);
  EXPECT_EQ(check.unsatisfied_clauses, c.unsatisfied);
  EXPECT_FALSE(check.satisfies());
}

INSTANTIATE_TEST_SUITE_P(
    Assignments, CheckAssignmentTest,
    ::testing::Values(
        CheckCase{"all_false", {0, 0, 0}, true, 2, ""},
        CheckCase{"all_true", {1, 1, 1}, true, 2, ""}, CheckCase{"best", {1, 1, 0}, true, 1, ""},
        CheckCase{"short", {1, 1}, false, 0, "the assignment has 2 variables, the challenge 3"},
        CheckCase{"not_a_bit", {1, 2, 0}, false, 0, "variable 2 has the value 2, not 0 or 1"}),
    [](const auto& info) { return std::string(info.param.label); });

// zun verify names the first clause without a true literal; an unassigned variable (2, allowed
// only when asked for) makes none of its literals true.
TEST(CheckAssignment, FirstUnsatisfiedClauseAndUnassignedVariables) {
  satisfiability::Challenge challenge;
  challenge.num_variables = 3;
  challenge.clauses = {{1, -2}, {2, 3}, {-1, -3}, {-2, 3}};
  EXPECT_EQ(check_assignment(challenge, std::vector<std::uint8_t>{0, 0, 0}).first_unsatisfied, 1u);
  EXPECT_EQ(check_assignment(challenge, std::vector<std::uint8_t>{1, 1, 0}).first_unsatisfied, 3u);
  EXPECT_EQ(check_assignment(challenge, std::vector<std::uint8_t>{0, 0, 1}).first_unsatisfied,
            std::nullopt);

  const std::vector<std::uint8_t> partial{1, 2, 0};
  EXPECT_FALSE(check_assignment(challenge, partial).well_formed);
  const SaveCheck check = check_assignment(challenge, partial, true);
  EXPECT_TRUE(check.well_formed);
  // {2, 3}: neither 2 (unassigned) nor 3 is true; {-2, 3}: -2 is not true either.
  EXPECT_EQ(check.unsatisfied_clauses, 2u);
  EXPECT_EQ(check.first_unsatisfied, 1u);
}

TEST(CheckAssignment, SatisfyingAssignment) {
  satisfiability::Challenge challenge;
  challenge.num_variables = 2;
  challenge.clauses = {{1, 2}, {-1, 2}, {-2, 1, 2}};
  EXPECT_TRUE(check_assignment(challenge, std::vector<std::uint8_t>{0, 1}).satisfies());
  EXPECT_FALSE(check_assignment(challenge, std::vector<std::uint8_t>{1, 0}).satisfies());
  challenge.clauses.clear();
  EXPECT_TRUE(check_assignment(challenge, std::vector<std::uint8_t>{0, 0}).satisfies());
}

} // namespace
} // namespace zun::host
