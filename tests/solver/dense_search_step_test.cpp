// The dense search step by step on hand-built states: noise adaptation, clause choice with one
// word, rotation, free / noisy / greedy variable choice, the flip's counters and its listing.
#include <vector>

#include <gtest/gtest.h>

#include "dense_fixture.hpp"
#include "satisfiability/vorant/dense/search.hpp"
#include "test_name.hpp"

namespace zun::testing {
namespace {

using vorant::adapt_noise;
using vorant::choose_dense_clause;
using vorant::choose_dense_variable;
using vorant::dense_flip;
using vorant::RandomSource;

struct NoiseCase {
  double noise;
  std::uint64_t last_unsat_count;
  std::uint64_t unsat_count;
  double expected;
};

class DenseNoiseAdaptation : public ::testing::TestWithParam<NoiseCase> {};

// The dense rule at wd = 4.3, where improve_threshold is 0.2.
vorant::NoiseRule rule_at(double working_density) {
  vorant::FormulaStatistics statistics;
  statistics.working_density = working_density;
  statistics.mean_clause_length = 3.0;
  return vorant::dense_noise_rule(vorant::dense_parameters(10000, statistics, 1e9));
}

double adapted(double noise, std::uint64_t last_unsat_count, std::uint64_t unsat_count) {
  adapt_noise(noise, last_unsat_count, unsat_count, rule_at(4.3));
  return noise;
}

TEST_P(DenseNoiseAdaptation, ExactValues) {
  const NoiseCase& row = GetParam();
  ASSERT_EQ(rule_at(4.3).improve_threshold, 0.2);
  ASSERT_EQ(rule_at(4.3).base_share, 0.10399999999999998);
  EXPECT_EQ(adapted(row.noise, row.last_unsat_count, row.unsat_count), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DenseNoiseAdaptation,
    ::testing::Values(NoiseCase{0.6, 100, 90, 0.584}, // small improvement: smoothed
                      NoiseCase{0.6, 100, 80, 0.584}, // exactly the threshold: still smoothed
                      NoiseCase{0.6, 100, 79, 0.52},  // clear improvement: back to base
                      NoiseCase{0.6, 100, 110, 0.6024999999999999},
                      NoiseCase{0.6, 100, 100, 0.6},   // no change: + 0
                      NoiseCase{0.6, 100, 350, 0.625}, // relative rise capped at 1
                      NoiseCase{0.89, 100, 200, 0.9},  // noise capped at 0.9
                      NoiseCase{0.52, 0, 3, 0.545}),
    [](const auto& info) {
      return test_name_of("noise", info.param.noise, "from", info.param.last_unsat_count, "to",
                          info.param.unsat_count);
    }); // previous count 0 divides by 1

TEST(DenseImproveThreshold, GrowsWithDensityUpToThree) {
  EXPECT_EQ(rule_at(1.5).improve_threshold, 0.05 * 0.5 + 0.15);
  EXPECT_EQ(rule_at(3.0).improve_threshold, 0.2);
  EXPECT_EQ(rule_at(9.0).improve_threshold, 0.2);
  // The sparse rule of the same name, below the near band, is the same formula.
  EXPECT_EQ(vorant::improve_threshold(4.3, 0.05, 0.15), rule_at(4.3).improve_threshold);
}

// Entries are clause indices; clauses with a non-zero count are stale. The choice reads nothing
// else of the state.
vorant::DenseState<std::uint32_t> listed(std::vector<std::uint8_t> true_count,
                                         std::vector<std::uint32_t> unsat_clauses) {
  vorant::DenseState<std::uint32_t> state;
  state.true_count = std::move(true_count);
  state.unsat_clauses = std::move(unsat_clauses);
  return state;
}

using Chosen = std::optional<std::size_t>;

TEST(DenseClauseChoice, StaleEntryReplacedByLastAndSameWordReducedAgain) {
  auto state = listed({1, 0, 0}, {0, 1, 2});
  // r = 3: entry 0 (stale) takes the last entry, then 3 mod 2 = 1 picks clause 1.
  EXPECT_EQ(choose_dense_clause(state, 3), Chosen{1});
  EXPECT_EQ(state.unsat_clauses, (std::vector<std::uint32_t>{2, 1}));
}

TEST(DenseClauseChoice, OnlyStaleEntriesEmptyTheList) {
  auto state = listed({1, 2, 1}, {2, 0, 1, 0});
  EXPECT_EQ(choose_dense_clause(state, 12345), std::nullopt);
  EXPECT_TRUE(state.unsat_clauses.empty());
}

TEST(DenseClauseChoice, SameWordChoosesClauseAndRotation) {
  auto state = listed({0, 0, 0, 0}, {0, 1, 2, 3});
  EXPECT_EQ(choose_dense_clause(state, 6), Chosen{2}); // 6 mod 4
  std::vector<std::uint32_t> literals{10, 11, 12};
  vorant::rotate_clause(literals, 6); // 6 mod 3 = 0: positions 0 and 0
  EXPECT_EQ(literals, (std::vector<std::uint32_t>{10, 11, 12}));
  vorant::rotate_clause(literals, 7); // 7 mod 3 = 1
  EXPECT_EQ(literals, (std::vector<std::uint32_t>{11, 10, 12}));
  vorant::rotate_clause(literals, 5); // 5 mod 3 = 2
  EXPECT_EQ(literals, (std::vector<std::uint32_t>{12, 10, 11}));
}

// A clause that drops to 0 twice before it is drawn is listed twice, so it counts twice and is
// drawn by two of the list's positions.
TEST(DenseFlip, ClauseUnsatisfiedTwiceIsListedTwice) {
  // Clause 0 (1, 2): variable 1 true, variable 2 false. Clause 1 (-2, 3) keeps 2 busy.
  auto state = dense_state_of({{1, 2}, {-2, 3}}, 3, {1, 0, 1});
  state.age.assign(3, 7);
  ASSERT_TRUE(state.unsat_clauses.empty());
  dense_flip(state, 0); // clause 0: 1 -> 0, listed
  EXPECT_EQ(state.age[0], 0);
  dense_flip(state, 1); // clause 0: 0 -> 1; clause 1: 2 -> 1
  dense_flip(state, 1); // clause 0: 1 -> 0, listed again
  EXPECT_EQ(state.unsat_clauses, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(state.true_count, (std::vector<std::uint8_t>{0, 2}));
  EXPECT_EQ(adapted(0.6, 1, state.unsat_clauses.size()), 0.625);
  for (std::uint64_t r : {0, 1})
    EXPECT_EQ(choose_dense_clause(state, r), Chosen{0});
}

TEST(DenseFlip, CountsSaturateBothWays) {
  ClauseList clauses{std::vector<satisfiability::Literal>(300)};
  for (int v = 1; v <= 300; ++v)
    clauses[0][static_cast<std::size_t>(v - 1)] = v;
  std::vector<std::uint8_t> assignment(300, 1);
  assignment[299] = 0;
  auto state = dense_state_of(clauses, 300, assignment);
  ASSERT_EQ(state.true_count[0], 255);
  dense_flip(state, 299); // 299 true -> 300: stays 255
  EXPECT_EQ(state.true_count[0], 255);
  for (std::uint32_t v = 0; v < 255; ++v)
    dense_flip(state, v); // the saturated count falls to 0 with 45 literals true
  EXPECT_EQ(state.true_count[0], 0);
  EXPECT_EQ(state.unsat_clauses, (std::vector<std::uint32_t>{0}));
  dense_flip(state, 255); // t = 0: stays 0, listed again since t < 2
  EXPECT_EQ(state.true_count[0], 0);
  EXPECT_EQ(state.unsat_clauses, (std::vector<std::uint32_t>{0, 0}));
}

TEST(ClauseAges, ClauseAgesAfterFlipAndSaturates) {
  std::vector<std::uint16_t> age{3, 65535, 0, 9};
  const std::vector<vorant::LiteralCode> clause{0, 3, 4}; // +1, -2, +3
  vorant::age_clause(clause, age.data());
  EXPECT_EQ(age, (std::vector<std::uint16_t>{4, 65535, 1, 9}));
}

// Variable choice. Each formula's clause 0 is unsatisfied; the other clauses give the break
// counts and occurrence counts named in each test.
struct ChoiceFixture {
  vorant::DenseState<std::uint32_t> state;
};

// Literal lists for a variable of break count `breaks` and occurrence_total `occ`, its literal
// false in clause 0: it is true, alone in `breaks` clauses (with the false literal -helper) and
// with the true `helper` in the rest.
void add_occurrences(ClauseList& clauses, int variable, int breaks, int occ, int helper) {
  for (int i = 0; i < breaks; ++i)
    clauses.push_back({variable, -helper});
  for (int i = breaks + 1; i < occ; ++i)
    clauses.push_back({variable, helper});
}

ChoiceFixture choice_fixture(const std::vector<int>& clause0,
                             const std::vector<std::pair<int, int>>& breaks_and_occ) {
  const int n = static_cast<int>(breaks_and_occ.size()) + 1; // the last variable is the helper
  ClauseList clauses{{}};
  for (int v : clause0)
    clauses[0].push_back(-v);
  for (int v = 1; v < n; ++v)
    add_occurrences(clauses, v, breaks_and_occ[static_cast<std::size_t>(v - 1)].first,
                    breaks_and_occ[static_cast<std::size_t>(v - 1)].second, n);
  std::vector<std::uint8_t> assignment(static_cast<std::size_t>(n), 1);
  return {dense_state_of(clauses, static_cast<std::uint64_t>(n), assignment)};
}

// The choice with the given generator, which goes on from where the choice left it.
std::uint32_t choose(ChoiceFixture& fixture, double noise, RandomSource& random) {
  fixture.state.random = random;
  const std::uint32_t choice = choose_dense_variable(fixture.state, fixture.state.clause(0), noise);
  random = fixture.state.random;
  return choice;
}

TEST(DenseVariableChoice, FreeVariableFirstAndNoDraw) {
  // Variables 1, 2, 3 in clause 0 with break counts 2, 0, 0.
  auto fixture = choice_fixture({1, 2, 3}, {{2, 5}, {0, 4}, {0, 2}});
  ASSERT_EQ(fixture.state.occurrence_total(0), 5u);
  RandomSource random = RandomSource::from_seed64(5);
  RandomSource replay = random;
  EXPECT_EQ(choose(fixture, 1.0, random), 1u);
  EXPECT_EQ(random.next_word(), replay.next_word()) << "a free choice draws nothing";
}

TEST(DenseVariableChoice, NoisyChoiceTakesFirstLiteral) {
  auto fixture = choice_fixture({1, 2}, {{3, 4}, {1, 9}});
  RandomSource random = RandomSource::from_seed64(5);
  RandomSource replay = random;
  EXPECT_EQ(choose(fixture, 1.0, random), 0u); // unit() < 1 always
  replay.next_word();
  EXPECT_EQ(random.next_word(), replay.next_word()) << "exactly one word for the noise test";
}

// Break count 1 and occurrence_total 20 (score at most 1020) beats break count 2 and
// occurrence_total 3 (score at least 1953), whatever the ages.
TEST(DenseVariableChoice, GreedyPrefersSmallerBreakCount) {
  auto fixture = choice_fixture({1, 2}, {{2, 3}, {1, 20}});
  ASSERT_EQ(fixture.state.occurrence_total(0), 3u);
  ASSERT_EQ(fixture.state.occurrence_total(1), 20u);
  fixture.state.age[0] = 65535; // the largest age bonus for the loser
  RandomSource random = RandomSource::from_seed64(1);
  EXPECT_EQ(choose(fixture, 0.0, random), 1u);
}

// Once a variable with break count 1 is best, the scan stops: the later variable with the
// better score 1002 is never looked at.
TEST(DenseVariableChoice, GreedyStopsAtBreakCountOne) {
  auto fixture = choice_fixture({1, 2}, {{1, 20}, {1, 2}});
  RandomSource random = RandomSource::from_seed64(1);
  EXPECT_EQ(choose(fixture, 0.0, random), 0u);
  auto reversed = choice_fixture({2, 1}, {{1, 20}, {1, 2}});
  EXPECT_EQ(choose(reversed, 0.0, random), 1u);
}

// The count stops at the best break count so far: variable 2's break count 3 is read as 2, so
// its smaller occurrence_total wins (4 + 2000 against 8 + 2000); an untruncated count would lose.
TEST(DenseVariableChoice, GreedyBreakCountTruncatedAtBest) {
  auto fixture = choice_fixture({1, 2}, {{2, 8}, {3, 4}});
  RandomSource random = RandomSource::from_seed64(1);
  EXPECT_EQ(choose(fixture, 0.0, random), 1u);
}

TEST(DenseVariableChoice, GreedyAgeBonusCappedAndTiesToEarlier) {
  auto fixture = choice_fixture({1, 2}, {{2, 6}, {2, 6}});
  RandomSource random = RandomSource::from_seed64(1);
  EXPECT_EQ(choose(fixture, 0.0, random), 0u) << "equal scores: the earlier literal";
  fixture.state.age[1] = 2; // bonus 1
  EXPECT_EQ(choose(fixture, 0.0, random), 1u);
  fixture.state.age[0] = 101;   // bonus 50
  fixture.state.age[1] = 65535; // bonus capped at 50 too: tie
  EXPECT_EQ(choose(fixture, 0.0, random), 0u);
}

} // namespace
} // namespace zun::testing
