// The perturbation's sizes, sample counts, weights and priorities, and what a burst flips.
#include <gtest/gtest.h>

#include "satisfiability/vorant/sparse/perturbation.hpp"
#include "sparse_fixture.hpp"

namespace zun::testing {
namespace {

using namespace vorant;

TEST(Perturbation, FlipsPerBurst) {
  EXPECT_EQ(perturbation_flips(2, 4), 6u);
  EXPECT_EQ(perturbation_flips(2, 1), 3u);
  EXPECT_EQ(perturbation_flips(2, 9), 10u);
  EXPECT_EQ(perturbation_flips(3, 1), 3u);
  EXPECT_EQ(perturbation_flips(3, 2), 6u);
  EXPECT_EQ(perturbation_flips(3, 7), 20u);
}

TEST(Perturbation, HotSampleCount) {
  EXPECT_EQ(hot_sample_count(1), 1u);
  EXPECT_EQ(hot_sample_count(30), 30u);
  EXPECT_EQ(hot_sample_count(200), 45u);
  EXPECT_EQ(hot_sample_count(1200), 100u);
  EXPECT_EQ(hot_sample_count(12 * 180 - 1), 179u);
  EXPECT_EQ(hot_sample_count(12 * 180), 180u);
  EXPECT_EQ(hot_sample_count(1000000), 180u);
}

TEST(Perturbation, ClauseWeights) {
  EXPECT_EQ(hot_clause_weight(2), 800u);
  EXPECT_EQ(hot_clause_weight(3), 100u);
  EXPECT_EQ(hot_clause_weight(4), 12u);
  EXPECT_EQ(hot_clause_weight(5), 1u);
  EXPECT_EQ(hot_clause_weight(40), 1u);
}

TEST(Perturbation, Priorities) {
  EXPECT_EQ(hot_priority(100, 0), 1000000u);
  EXPECT_EQ(hot_priority(100, 10000), 1000000000u / 11000);
  EXPECT_EQ(hot_priority(100, 4000000000u), 1000000000u / 11000); // flip count capped
  EXPECT_EQ(hot_priority(UINT32_MAX, 0), UINT64_MAX / 1000);      // scaled square saturates
  EXPECT_EQ(hot_priority(30, 0), 90000000u / 1000);
}

TEST(Perturbation, RandomFlipsMayTakeStaleEntries) {
  // One stale entry (clause 0 is satisfied but still listed): a random burst flips variables of
  // it all the same, and the entry stays in the list.
  SmallState s = sparse_state_of({{1, 2}, {3, 4}}, 4, {1, 0, 1, 0});
  ASSERT_TRUE(s.unsat_clauses.empty());
  s.unsat_clauses.push_back(0); // satisfied but still listed, as if it was never redrawn
  s.set_listed(0, true);
  perturb<true>(s, 2, 1); // 3 random flips, each of a variable of a listed clause
  std::uint64_t flips = 0;
  for (const std::uint32_t f : s.flip_count)
    flips += f;
  EXPECT_EQ(flips, 3u);
  EXPECT_EQ(s.unsat_clauses.front(), 0u);
}

TEST(Perturbation, HotFlipPrefersShortUnsatisfiedClauses) {
  // Clause 0, the only 2-literal clause, weighs 800 per sample; the 5-literal clauses weigh 1
  // and their variables can reach at most 5 in six samples, below the candidate threshold of 29.
  // Whenever the sample meets clause 0 its two variables are the only candidates; it stays listed
  // (stale) after its flip, so with this seed all three flips go to them.
  ClauseList clauses{{1, 2}};
  for (int i = 0; i < 5; ++i)
    clauses.push_back({3, 4, 5, 6, 7});
  SmallState s = sparse_state_of(clauses, 7, std::vector<std::uint8_t>(7, 0));
  s.hot_score.assign(7, 0);
  s.hot_candidates.reserve(7);
  ASSERT_EQ(s.unsat_clauses.size(), 6u);
  perturb<true>(s, 3, 1);
  EXPECT_EQ(s.flip_count[0] + s.flip_count[1], 3u);
  ASSERT_FALSE(s.hot_candidates.empty());
  for (const HotCandidate& candidate : s.hot_candidates)
    EXPECT_LT(candidate.variable, 2u);
}

} // namespace
} // namespace zun::testing
