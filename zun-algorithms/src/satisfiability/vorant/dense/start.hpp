// The dense path's start: the flat formula (in fixed-width slots where clauses are short) or the
// host's clauses in place, the statistics, the polarity-based first assignment, the clause counts
// and the unsatisfied list.
#pragma once

#include <optional>

#include "satisfiability/vorant/dense/state.hpp"
#include "satisfiability/vorant/in_place_clauses.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

// Clauses of at most this many literals are stored in fixed-width slots: the search then finds
// a clause's literals without reading an offset first, one dependent memory access fewer per
// step (measured 1.1x to 1.4x more flips per second at 10^5 and 10^6 variables).
inline constexpr std::uint64_t dense_widest_slot = 4;

// The whole start on a simplified formula (m may be 0): occurrence lists, statistics, the first
// assignment (drawing from random in variable order), the saturating clause counts and the
// ascending unsatisfied list. The working clauses are released as soon as their flat copy
// exists; the forced values move into the state. Fixed-width slots are used when no clause is
// longer than widest_slot (0: never).
template <class Index>
DenseState<Index> build_dense_state(SimplifiedFormula&& formula, const RandomSource& random,
                                    std::uint64_t num_variables,
                                    std::uint64_t widest_slot = dense_widest_slot);

// The same start on the host's clauses (in_place_layout_of): the formula simplification would leave
// as it is, read in place, so nothing is forced and no copy of the literals is made.
DenseState<std::uint32_t> build_in_place_dense_state(const InPlaceLayout& clauses,
                                                     const RandomSource& random,
                                                     std::uint64_t num_variables);

// The start on the challenge's clauses in place when they can be read so (in_place_layout_of),
// else nothing.
std::optional<DenseState<std::uint32_t>> in_place_dense_state(const ChallengeView& challenge,
                                                              const RandomSource& random);

extern template DenseState<std::uint32_t>
build_dense_state(SimplifiedFormula&&, const RandomSource&, std::uint64_t, std::uint64_t);
extern template DenseState<std::uint64_t>
build_dense_state(SimplifiedFormula&&, const RandomSource&, std::uint64_t, std::uint64_t);

} // namespace zun::vorant
