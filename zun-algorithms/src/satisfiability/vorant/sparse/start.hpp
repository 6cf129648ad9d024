// The sparse path's start: the flat formula, the shaped first assignment, the clause counts and
// the first unsatisfied list.
#pragma once

#include <optional>

#include "satisfiability/vorant/in_place_clauses.hpp"
#include "satisfiability/vorant/sparse/state.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

// The whole start, on a simplified formula (every clause of at least two literals): the layout,
// the statistics, the first assignment (drawn from random) and the counts. The working clauses
// are released as soon as their flat copy exists; the forced values move into the state.
template <class Index>
SparseState<Index> build_sparse_state(SimplifiedFormula&& formula, const RandomSource& random,
                                      std::uint64_t num_variables);

// The same start on the host's clauses in place (n below packed_variable_limit): the formula
// simplification would leave as it is, so nothing is forced and no copy is made.
SparseState<std::uint32_t> build_in_place_sparse_state(const InPlaceLayout& clauses,
                                                       const RandomSource& random,
                                                       std::uint64_t num_variables);

// The start on the challenge's clauses in place when they can be read so (in_place_layout_of, and
// variables that fit the packed clause words the in-place form relies on), else nothing.
std::optional<SparseState<std::uint32_t>> in_place_sparse_state(const ChallengeView& challenge,
                                                                const RandomSource& random);

// Its parts, for tests that start from a chosen assignment.

// Builds the flat formula and the occurrence lists from the simplified clauses, releasing the
// working copy as soon as its literals are copied, and decides cached_breaks.
template <class Index> void lay_out_formula(SparseState<Index>& state, WorkingClauses&& clauses);

// The first assignment, variable by variable: a variable of one polarity only takes it without a
// draw; every other one (a variable in no clause included) draws one chance() with the shaped
// probability.
template <class Index> void draw_first_assignment(SparseState<Index>& state);

// true_count for the current assignment, then unsat_clauses and in_unsat_list in clause order.
template <class Index> void count_true_literals(SparseState<Index>& state);

// The clause words and break counts for the current assignment (when cached_breaks holds);
// true_count and in_unsat_list are released, their values live on in the words.
template <class Index> void init_break_cache(SparseState<Index>& state);

} // namespace zun::vorant
