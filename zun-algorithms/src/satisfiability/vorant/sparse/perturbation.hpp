// The sparse search's escape from stagnation: a burst of random or hot flips.
#pragma once

#include "satisfiability/vorant/sparse/state.hpp"

namespace zun::vorant {

// Flips of one perturbation: stagnation 2 makes min(perturb_base + 2, 10) random flips,
// stagnation 3 makes min(3 * perturb_base, 20) hot flips.
std::uint64_t perturbation_flips(std::uint64_t stagnation, std::uint64_t perturb_base);

// Clauses sampled for one hot flip out of an unsatisfied list of length L.
std::uint64_t hot_sample_count(std::uint64_t unsat_count);

// A sampled clause's weight by its length: short clauses count most.
std::uint32_t hot_clause_weight(std::size_t clause_size);

// A candidate's priority: its squared score, scaled, over its (capped) flip count.
std::uint64_t hot_priority(std::uint32_t score, std::uint32_t flip_count);

// Makes the flips of one perturbation through sparse_flip; they are not search steps.
template <bool Cached, class Index>
void perturb(SparseState<Index>& s, std::uint64_t stagnation, std::uint64_t perturb_base);

} // namespace zun::vorant
