// The sparse search's escape from stagnation: a burst of random or hot flips.
#pragma once

#include <span>

#include "satisfiability/vorant/sparse/state.hpp"

namespace zun::vorant {

// Flips of one perturbation: random_stagnation makes min(perturb_base + 2, 10) random flips,
// hot_stagnation makes min(3 * perturb_base, 20) hot flips.
std::uint64_t perturbation_flips(std::uint64_t stagnation, std::uint64_t perturb_base);

// Clauses sampled for one hot flip out of an unsatisfied list of length L.
std::uint64_t hot_sample_count(std::uint64_t unsat_count);

// A sampled clause's weight by its length: short clauses count most.
std::uint32_t hot_clause_weight(std::size_t clause_size);

// A candidate's priority: its squared score, scaled, over its (capped) flip count.
std::uint64_t hot_priority(std::uint32_t score, std::uint32_t flip_count);

// The order of the hot candidates: highest priority first, equal priorities by increasing
// variable (the order a stable sort by priority gives candidates appended by variable). It is
// total, since no variable is a candidate twice.
inline bool hot_rank_before(const HotCandidate& a, const HotCandidate& b) {
  return a.priority != b.priority ? a.priority > b.priority : a.variable < b.variable;
}

// The variable of the candidate at position rank in that order, found by selection in linear
// time rather than by sorting: the order being total, it is the one a full sort puts there.
// Reorders the candidates.
std::size_t hot_candidate_at(std::span<HotCandidate> candidates, std::uint64_t rank);

// Makes the flips of one perturbation through sparse_flip; they are not search steps.
template <bool Cached, class Index>
void perturb(SparseState<Index>& s, std::uint64_t stagnation, std::uint64_t perturb_base);

} // namespace zun::vorant
