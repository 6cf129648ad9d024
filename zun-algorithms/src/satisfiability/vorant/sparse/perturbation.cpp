// Random and hot perturbation flips. The unsatisfied list only grows while they run (nothing
// removes stale entries here), so every index drawn stays inside it.
#include "satisfiability/vorant/sparse/perturbation.hpp"

#include <algorithm>
#include <array>

namespace zun::vorant {

namespace {

template <bool Cached, class Index> void random_flip(SparseState<Index>& s) {
  const std::size_t c = s.unsat_clauses[s.random.below(s.unsat_clauses.size())];
  ClauseBuffer buffer;
  const auto clause = s.read_clause(c, buffer); // stale or not
  sparse_flip<Cached>(s, code_variable(clause[s.random.below(clause.size())]));
}

template <class Index> std::size_t tournament_variable(SparseState<Index>& s) {
  const auto& unsat = s.unsat_clauses;
  const std::uint64_t count = unsat.size();
  const std::uint64_t k = std::min(count, tournament_size);
  std::uint64_t pick = s.random.below(count);
  for (std::uint64_t i = 1; i < k; ++i) {
    const std::uint64_t challenger = s.random.below(count);
    if (s.clause_size(unsat[challenger]) < s.clause_size(unsat[pick]))
      pick = challenger;
  }
  ClauseBuffer buffer;
  const auto clause = s.read_clause(unsat[pick], buffer);
  return code_variable(clause[s.random.below(clause.size())]);
}

// Scores the sampled clauses' variables, then turns those above the threshold into candidates.
// Only the variables of the sampled clauses are read or written, and each pass over them leaves
// its score at 0 again, so a hot flip costs nothing per variable of the formula: hot_score is
// all 0 between hot flips, and every candidate is collected exactly once (the first time its
// variable is met, after which its score reads 0).
template <class Index> void collect_hot_candidates(SparseState<Index>& s) {
  const std::uint64_t count = s.unsat_clauses.size();
  const std::uint64_t samples = hot_sample_count(count);
  std::array<Index, hot_sample_cap> sampled; // the list does not shrink during a perturbation
  std::uint32_t* const hot_score = s.hot_score.data();
  ClauseBuffer buffer;
  for (std::uint64_t i = 0; i < samples; ++i) {
    sampled[i] = s.unsat_clauses[s.random.below(count)];
    const auto clause = s.read_clause(sampled[i], buffer);
    const std::uint64_t w = hot_clause_weight(clause.size());
    for (const LiteralCode code : clause) {
      std::uint32_t& score = hot_score[code_variable(code)];
      score = static_cast<std::uint32_t>(std::min<std::uint64_t>(score + w, UINT32_MAX));
    }
  }
  auto& candidates = s.hot_candidates;
  candidates.clear();
  for (std::uint64_t i = 0; i < samples; ++i) {
    for (const LiteralCode code : s.read_clause(sampled[i], buffer)) {
      const std::size_t v = code_variable(code);
      if (hot_score[v] > hot_score_threshold)
        candidates.push_back({v, hot_priority(hot_score[v], s.flip_count[v])});
      hot_score[v] = 0;
    }
  }
}

template <bool Cached, class Index> void hot_flip(SparseState<Index>& s) {
  collect_hot_candidates(s);
  auto& candidates = s.hot_candidates;
  std::size_t v;
  if (candidates.empty()) {
    v = tournament_variable(s);
  } else {
    const std::uint64_t top = std::max<std::uint64_t>(candidates.size() / hot_top_divisor, 1);
    v = hot_candidate_at(candidates, s.random.below(top));
  }
  sparse_flip<Cached>(s, v);
}

} // namespace

std::uint64_t perturbation_flips(std::uint64_t stagnation, std::uint64_t perturb_base) {
  return stagnation == random_stagnation
             ? std::min<std::uint64_t>(perturb_base + 2, random_flips_cap)
             : std::min<std::uint64_t>(3 * perturb_base, hot_flips_cap);
}

std::uint64_t hot_sample_count(std::uint64_t unsat_count) {
  return std::min(
      hot_sample_cap,
      std::min(unsat_count, std::max(hot_sample_floor, unsat_count / hot_sample_divisor)));
}

std::uint32_t hot_clause_weight(std::size_t clause_size) {
  if (clause_size < 3)
    return 800;
  if (clause_size == 3)
    return 100;
  if (clause_size == 4)
    return 12;
  return 1;
}

std::size_t hot_candidate_at(std::span<HotCandidate> candidates, std::uint64_t rank) {
  assert(rank < candidates.size());
  const auto at = candidates.begin() + static_cast<std::ptrdiff_t>(rank);
  std::nth_element(candidates.begin(), at, candidates.end(), hot_rank_before);
  return at->variable;
}

std::uint64_t hot_priority(std::uint32_t score, std::uint32_t flip_count) {
  const std::uint64_t square = static_cast<std::uint64_t>(score) * score;
  const std::uint64_t scaled = square > UINT64_MAX / 100000 ? UINT64_MAX : square * 100000;
  return scaled / (std::min<std::uint64_t>(flip_count, 10000) + 1000);
}

template <bool Cached, class Index>
void perturb(SparseState<Index>& s, std::uint64_t stagnation, std::uint64_t perturb_base) {
  // The limit that triggers a perturbation is one of the two levels whenever the search runs.
  assert(stagnation == random_stagnation || stagnation == hot_stagnation);
  const std::uint64_t flips = perturbation_flips(stagnation, perturb_base);
  for (std::uint64_t i = 0; i < flips; ++i) {
    if (stagnation == random_stagnation)
      random_flip<Cached>(s);
    else
      hot_flip<Cached>(s);
  }
}

template void perturb<true>(SparseState<std::uint32_t>&, std::uint64_t, std::uint64_t);
template void perturb<false>(SparseState<std::uint32_t>&, std::uint64_t, std::uint64_t);
template void perturb<true>(SparseState<std::uint64_t>&, std::uint64_t, std::uint64_t);
template void perturb<false>(SparseState<std::uint64_t>&, std::uint64_t, std::uint64_t);

} // namespace zun::vorant
