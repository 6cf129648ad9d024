// The sparse start: the first assignment's draws, the clause counts and the early hand-offs.
#include <gtest/gtest.h>

#include "satisfiability/vorant/sparse/parameters.hpp"
#include "sparse_fixture.hpp"
#include "sparse_reference.hpp"

namespace zun::testing {
namespace {

using namespace vorant;

TEST(FirstAssignment, OnlyMixedAndUnusedVariablesDraw) {
  // Variable 1 occurs only positively, 2 only negatively, 3 both ways (pos 2, neg 1), 4 nowhere,
  // 5 both ways (pos 1, neg 2).
  SmallState s;
  s.num_variables = 5;
  s.random = RandomSource::from_seed64(99);
  lay_out_formula(s, working_clauses_of({{1, 3, -5}, {-2, 3}, {1, -3, 5}, {-2, -5}}, 5));
  s.statistics = formula_statistics(5, 4, 10);
  const FormulaStatistics& statistics = s.statistics;
  RandomSource expected = s.random;
  draw_first_assignment(s);
  const double floor_probability = first_assignment_floor(5);
  const double temperature = first_assignment_temperature(statistics);
  const std::uint8_t v3 =
      expected.chance(positive_probability(2, 1, floor_probability, temperature));
  const std::uint8_t v4 =
      expected.chance(positive_probability(0, 0, floor_probability, temperature));
  const std::uint8_t v5 =
      expected.chance(positive_probability(1, 2, floor_probability, temperature));
  EXPECT_EQ(s.assignment, (std::vector<std::uint8_t>{1, 0, v3, v4, v5}));
  EXPECT_EQ(s.random.s[0], expected.s[0]); // three draws, no more
  EXPECT_EQ(s.random.s[3], expected.s[3]);
}

TEST(ClauseCounts, UnsatisfiedListInClauseOrder) {
  SmallState s = sparse_state_of({{1, 2}, {-1, 2}, {1, -2}, {-1, -2}, {1, 2, 3}}, 3, {0, 0, 0});
  EXPECT_EQ(s.unsat_clauses, (std::vector<std::uint32_t>{0, 4}));
  for (const std::size_t c : {0, 4})
    EXPECT_TRUE(s.listed(c)) << "clause " << c;
  for (const std::size_t c : {1, 2, 3})
    EXPECT_FALSE(s.listed(c)) << "clause " << c;
  for (const auto& [c, count] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 0}})
    EXPECT_EQ(s.true_literals(c), count) << "clause " << c;
}

TEST(SparseStart, EarlyHandOffAppliesForcedValues) {
  // (1) forces variable 1 (which, in no clause any more, still draws its first value); what is
  // left, (2, 3) and (2, -4), is satisfied by the pure polarities of 2, 3 and 4.
  Challenge challenge;
  challenge.num_variables = 4;
  challenge.clauses = {{1}, {2, 3}, {2, -4}, {-1, 2, 3}};
  const satisfiability::ChallengeViewStorage storage(challenge);
  RecordingSave recorder;
  RunReport report;
  EXPECT_FALSE(solve_challenge(storage.view, recorder, std::nullopt, &report));
  EXPECT_EQ(report.ended, RunEnd::EarlyHandOff);
  ASSERT_EQ(recorder.saves.size(), 2u);
  EXPECT_EQ(recorder.saves[1], (std::vector<std::uint8_t>{1, 1, 1, 0}));
}

TEST(SparseStart, FailedEarlySavesAreDropped) {
  Challenge challenge;
  challenge.num_variables = 3;
  challenge.clauses = {{1}, {1, 2}, {2, 3}};
  const satisfiability::ChallengeViewStorage storage(challenge);
  int calls = 0;
  auto failing = [&calls](const satisfiability::Solution&) -> MaybeError {
    ++calls;
    return Error{"refused"};
  };
  RunReport report;
  EXPECT_FALSE(solve_challenge(storage.view, failing, std::nullopt, &report));
  EXPECT_EQ(report.ended, RunEnd::EarlyHandOff);
  EXPECT_EQ(calls, 2);

  challenge.clauses = {{1}, {1, 2}}; // propagation leaves nothing
  const satisfiability::ChallengeViewStorage empty(challenge);
  EXPECT_FALSE(solve_challenge(empty.view, failing, std::nullopt, &report));
  EXPECT_EQ(report.ended, RunEnd::NoClauseLeft);
  EXPECT_EQ(calls, 4);
}

} // namespace
} // namespace zun::testing
