// The perturbation's sizes, sample counts, weights and priorities, and what a burst flips.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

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

// The candidate at a rank, as a plain full sort puts it: by increasing variable, then a stable
// sort by priority, highest first.
std::uint64_t sorted_candidate_at(std::vector<HotCandidate> candidates, std::uint64_t rank) {
  std::sort(candidates.begin(), candidates.end(),
            [](const HotCandidate& a, const HotCandidate& b) { return a.variable < b.variable; });
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const HotCandidate& a, const HotCandidate& b) { return a.priority > b.priority; });
  return candidates[rank].variable;
}

TEST(HotCandidates, SelectionTakesWhatAFullSortPutsThere) {
  const unsigned seed = 20261225;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 gen(seed);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = 1 + gen() % 80;
    std::vector<std::uint64_t> variables(3 * size);
    std::iota(variables.begin(), variables.end(), 0);
    std::shuffle(variables.begin(), variables.end(), gen);
    // Few distinct priorities, so most candidates tie; the largest value included.
    const std::uint64_t distinct = 1 + gen() % 5;
    std::vector<HotCandidate> candidates;
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint64_t level = gen() % distinct;
      candidates.push_back({variables[i], level == 4 ? UINT64_MAX : 1000 * level});
    }
    for (const std::uint64_t rank : {std::uint64_t{0}, gen() % size, size - 1}) {
      std::vector<HotCandidate> selected = candidates;
      ASSERT_EQ(hot_candidate_at(selected, rank), sorted_candidate_at(candidates, rank))
          << "round " << round << ", " << size << " candidates, rank " << rank;
    }
  }
}

// The hot flip as first written: every score cleared, every variable scanned, the candidates
// sorted in full. The perturbation must make exactly its flips and draws.
void reference_hot_flip(SmallState& s) {
  std::vector<std::uint32_t> score(s.num_variables, 0);
  const std::uint64_t count = s.unsat_clauses.size();
  const std::uint64_t samples = hot_sample_count(count);
  for (std::uint64_t i = 0; i < samples; ++i) {
    const auto clause = s.clause(s.unsat_clauses[s.random.below(count)]);
    const std::uint64_t w = hot_clause_weight(clause.size());
    for (const LiteralCode code : clause) {
      std::uint32_t& x = score[code_variable(code)];
      x = static_cast<std::uint32_t>(std::min<std::uint64_t>(x + w, UINT32_MAX));
    }
  }
  std::vector<HotCandidate> candidates;
  for (std::size_t v = 0; v < s.num_variables; ++v)
    if (score[v] > 29)
      candidates.push_back({v, hot_priority(score[v], s.flip_count[v])});
  std::size_t v = 0;
  if (candidates.empty()) {
    const std::uint64_t k = std::min<std::uint64_t>(count, 8);
    std::uint64_t pick = s.random.below(count);
    for (std::uint64_t i = 1; i < k; ++i) {
      const std::uint64_t challenger = s.random.below(count);
      if (s.clause_size(s.unsat_clauses[challenger]) < s.clause_size(s.unsat_clauses[pick]))
        pick = challenger;
    }
    const auto clause = s.clause(s.unsat_clauses[pick]);
    v = code_variable(clause[s.random.below(clause.size())]);
  } else {
    const std::uint64_t top = std::max<std::uint64_t>(candidates.size() / 5, 1);
    v = sorted_candidate_at(candidates, s.random.below(top));
  }
  sparse_flip<true>(s, v);
}

TEST(HotCandidates, HotBurstsMakeTheFlipsOfTheFullScan) {
  const unsigned seed = 20261226;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 gen(seed);
  for (int round = 0; round < 40; ++round) {
    // Short clauses over few variables, so samples repeat clauses and scores tie often.
    const std::uint64_t n = 8 + gen() % 40;
    ClauseList clauses;
    for (std::uint64_t c = 0; c < 2 * n; ++c) {
      const int size = 2 + static_cast<int>(gen() % 4);
      std::vector<satisfiability::Literal> clause;
      for (int j = 0; j < size; ++j) {
        const auto v = static_cast<satisfiability::Literal>(1 + gen() % n);
        if (std::find(clause.begin(), clause.end(), v) == clause.end() &&
            std::find(clause.begin(), clause.end(), -v) == clause.end())
          clause.push_back(gen() % 2 ? v : -v);
      }
      if (clause.size() >= 2)
        clauses.push_back(clause);
    }
    std::vector<std::uint8_t> assignment(n);
    for (auto& value : assignment)
      value = static_cast<std::uint8_t>(gen() % 2);
    SmallState s = sparse_state_of(clauses, n, assignment, gen());
    if (s.unsat_clauses.empty())
      continue;
    s.hot_score.assign(n, 0);
    s.hot_candidates.reserve(n);
    for (std::uint32_t& f : s.flip_count)
      f = static_cast<std::uint32_t>(gen() % 3 == 0 ? gen() % 20000 : 0);
    SmallState expected = s;
    for (int burst = 0; burst < 5; ++burst) {
      perturb<true>(s, 3, 4); // 12 hot flips
      for (int i = 0; i < 12; ++i)
        reference_hot_flip(expected);
      ASSERT_EQ(s.assignment, expected.assignment) << "round " << round << ", burst " << burst;
      ASSERT_EQ(s.flip_count, expected.flip_count) << "round " << round << ", burst " << burst;
      ASSERT_EQ(s.unsat_clauses, std::vector<std::uint32_t>(expected.unsat_clauses.begin(),
                                                            expected.unsat_clauses.end()));
      ASSERT_EQ(s.random.next_word(), expected.random.next_word()) << "round " << round;
      ASSERT_TRUE(std::all_of(s.hot_score.begin(), s.hot_score.end(), [](std::uint32_t x) {
        return x == 0;
      })) << "scores are left at 0 between hot flips";
    }
  }
}

} // namespace
} // namespace zun::testing
