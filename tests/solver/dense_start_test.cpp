// Dense path start: occurrence lists, statistics, the first assignment's draws, clause counts.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "dense_fixture.hpp"
#include "satisfiability/vorant/dense/start.hpp"

namespace zun::testing {
namespace {

using vorant::build_dense_state;
using vorant::DenseState;
using vorant::RandomSource;

std::vector<std::uint32_t> as_vector(std::span<const std::uint32_t> list) {
  return {list.begin(), list.end()};
}

// The start on the clauses as they stand; random continues from where the start left it.
DenseState<std::uint32_t> build(const ClauseList& clauses, std::uint64_t n, RandomSource& random) {
  auto state = build_dense_state<std::uint32_t>(formula_of(clauses, n), random, n);
  random = state.random;
  return state;
}

TEST(DenseStart, OccurrenceListsAscendingWithCountsAndStatistics) {
  const ClauseList clauses{{1, -2, 3}, {-1, 2}, {2, 3, -4, 5}, {-3, 1}};
  RandomSource random = RandomSource::from_seed64(7);
  const auto state = build(clauses, 6, random);
  EXPECT_EQ(as_vector(state.pos_occ(0)), (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(as_vector(state.neg_occ(0)), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(as_vector(state.pos_occ(1)), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(as_vector(state.neg_occ(1)), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(as_vector(state.pos_occ(2)), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(as_vector(state.neg_occ(2)), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(as_vector(state.neg_occ(3)), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(state.pos_occ(5).empty());
  EXPECT_TRUE(state.neg_occ(5).empty());
  const std::vector<std::uint64_t> occurrence_totals{3, 3, 3, 1, 1, 0};
  for (std::uint64_t v = 0; v < 6; ++v)
    EXPECT_EQ(state.occurrence_total(v), occurrence_totals[v]) << "variable index " << v;
  EXPECT_EQ(state.statistics.num_literals, 11u);
  EXPECT_EQ(state.statistics.working_density, 4.0 / 6.0);
  EXPECT_EQ(state.statistics.mean_clause_length, 11.0 / 4.0);
  // Literal codes in stored order (2v for +(v + 1), 2v + 1 for -(v + 1)), in slots of the
  // longest clause's width.
  EXPECT_EQ(state.slot_width, 4u);
  const std::vector<std::vector<std::uint32_t>> codes{{0, 3, 4}, {1, 2}, {2, 4, 7, 8}, {5, 0}};
  for (std::uint64_t c = 0; c < codes.size(); ++c)
    EXPECT_EQ(as_vector(state.clause(c)), codes[c]) << "clause " << c;
}

// The early request of S(v) picks the same list as S(v) itself, under either value.
TEST(DenseStart, TrueListStartFollowsTheValue) {
  const ClauseList clauses{{1, -2, 3}, {-1, 2}, {2, 3, -4, 5}, {-3, 1}};
  RandomSource random = RandomSource::from_seed64(7);
  auto state = build(clauses, 6, random);
  for (std::uint64_t v = 0; v < 6; ++v)
    for (const std::uint8_t value : {0, 1}) {
      state.assignment[v] = value;
      EXPECT_EQ(state.true_occurrences_start(v), state.true_occurrences(v).data())
          << "variable index " << v << " value " << int{value};
      EXPECT_EQ(state.true_occurrences(v).data(),
                (value ? state.pos_occ(v) : state.neg_occ(v)).data());
    }
}

// Which probability decides a variable, by its occurrence polarity: the probability is checked
// against the draw's word directly, across many seeds.
struct PolarityCase {
  const char* name;
  ClauseList clauses; // variable 1's occurrences; variable 2 is positive only and never draws
  std::uint64_t num_variables;
  double probability;
};

class FirstAssignmentProbability : public ::testing::TestWithParam<PolarityCase> {};

TEST_P(FirstAssignmentProbability, FirstWordDecidesVariableOne) {
  const PolarityCase& row = GetParam();
  const double threshold = std::floor(row.probability * 0x1.0p64);
  int trues = 0;
  for (std::uint64_t seed = 0; seed < 400; ++seed) {
    RandomSource random = RandomSource::from_seed64(seed);
    RandomSource replay = random;
    const auto state = build(row.clauses, row.num_variables, random);
    const bool expected = static_cast<double>(replay.next_word()) < threshold;
    ASSERT_EQ(state.assignment[0], expected ? 1 : 0) << row.name << " seed " << seed;
    ASSERT_EQ(state.assignment[1], 1) << "a positive-only variable is true";
    trues += expected;
  }
  if (row.probability > 0.5)
    EXPECT_GT(trues, 200); // the rule really sets most of them
}

const ClauseList three_and_three{{1, 2}, {1, 2}, {1, 2}, {-1, 2}, {-1, 2}, {-1, 2}};
const ClauseList three_and_one{{1, 2}, {1, 2}, {1, 2}, {-1, 2}};
const ClauseList one_and_four{{1, 2}, {-1, 2}, {-1, 2}, {-1, 2}, {-1, 2}};

INSTANTIATE_TEST_SUITE_P(
    Rules, FirstAssignmentProbability,
    ::testing::Values(PolarityCase{"3/3 below 30000", three_and_three, 29999, 0.003},
                      PolarityCase{"3/3 from 30000", three_and_three, 30000, 0.01},
                      PolarityCase{"1/4 small", one_and_four, 3, 0.003},
                      PolarityCase{"3/1", three_and_one, 3, 0.625},
                      PolarityCase{"3/1 large", three_and_one, 30000, 0.625}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return name;
    });

// A word between the two fixed thresholds makes a balanced variable true only from 30000
// variables on: the size rule is a real switch, not a rounding detail.
TEST(DenseStart, BalancedVariableThresholdSwitchesAt30000) {
  std::uint64_t seed = 0;
  for (;; ++seed) {
    RandomSource probe = RandomSource::from_seed64(seed);
    const std::uint64_t word = probe.next_word();
    if (word >= vorant::chance_threshold_0_003 && word < vorant::chance_threshold_0_01)
      break;
  }
  RandomSource small = RandomSource::from_seed64(seed);
  RandomSource large = RandomSource::from_seed64(seed);
  EXPECT_EQ(build(three_and_three, 29999, small).assignment[0], 0) << "seed " << seed;
  EXPECT_EQ(build(three_and_three, 30000, large).assignment[0], 1) << "seed " << seed;
}

// Pure variables draw nothing; every other variable, unmentioned ones included, draws once in
// variable order.
TEST(DenseStart, DrawsOncePerNonPureVariable) {
  const ClauseList clauses{{1, -2}, {1, -2}, {3, 4}, {-3, 4}};
  // Variables 1 (pure positive) and 2 (pure negative) and 4 (pure positive) draw nothing;
  // 3 (1/1) draws, and the unmentioned 5 and 6 draw.
  RandomSource random = RandomSource::from_seed64(99);
  RandomSource replay = random;
  const auto state = build(clauses, 6, random);
  EXPECT_EQ(state.assignment[0], 1);
  EXPECT_EQ(state.assignment[1], 0);
  EXPECT_EQ(state.assignment[3], 1);
  for (int draw = 0; draw < 3; ++draw)
    replay.next_word();
  EXPECT_EQ(random.next_word(), replay.next_word());
}

TEST(DenseStart, EmptyFormulaDrawsForEveryVariable) {
  const std::uint64_t n = 50;
  RandomSource random = RandomSource::from_seed64(3);
  RandomSource replay = random;
  const auto state = build({}, n, random);
  EXPECT_EQ(state.statistics.working_density, 0.0);
  EXPECT_TRUE(std::isnan(state.statistics.mean_clause_length));
  EXPECT_TRUE(state.unsat_clauses.empty());
  EXPECT_EQ(state.num_clauses(), 0u);
  const double threshold = std::floor(0.25 / 1.2 * 0x1.0p64);
  for (std::uint64_t v = 0; v < n; ++v)
    EXPECT_EQ(state.assignment[v], static_cast<double>(replay.next_word()) < threshold ? 1 : 0);
  EXPECT_EQ(random.next_word(), replay.next_word());
}

TEST(DenseStart, TrueCountSaturatesAt255) {
  ClauseList clauses{std::vector<satisfiability::Literal>(300), {-301, -302}};
  for (int v = 1; v <= 300; ++v)
    clauses[0][static_cast<std::size_t>(v - 1)] = v; // pure positive: true, no draw
  RandomSource random = RandomSource::from_seed64(0);
  const auto state = build(clauses, 302, random);
  EXPECT_EQ(state.slot_width, 0u) << "a 300-literal clause keeps the offset layout";
  EXPECT_EQ(state.clause(0).size(), 300u);
  EXPECT_EQ(state.clause(1).size(), 2u);
  EXPECT_EQ(state.true_count[0], 255);
  EXPECT_EQ(state.true_count[1], 2);
  EXPECT_TRUE(state.unsat_clauses.empty());
}

// Every clause the first assignment leaves unsatisfied is listed once, in ascending order.
TEST(DenseStart, UnsatisfiedListAscending) {
  // Every variable occurs twice each way, so each is true only with probability 0.003.
  const ClauseList clauses{{1, 2}, {-1, -2}, {2, 3}, {-2, -3}, {-1, -3}, {1, 3}};
  RandomSource random = RandomSource::from_seed64(0);
  const auto state = build(clauses, 3, random);
  ASSERT_EQ(state.assignment, (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(state.true_count, (std::vector<std::uint8_t>{0, 2, 0, 2, 2, 0}));
  EXPECT_EQ(state.unsat_clauses, (std::vector<std::uint32_t>{0, 2, 5}));
  EXPECT_GE(state.unsat_clauses.capacity(), clauses.size());
}

} // namespace
} // namespace zun::testing
