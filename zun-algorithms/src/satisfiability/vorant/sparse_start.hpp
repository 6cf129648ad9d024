// The phases of the sparse path before its search.
#pragma once

#include "satisfiability/vorant/sparse_parameters.hpp"
#include "satisfiability/vorant/sparse_state.hpp"

namespace zun::vorant {

// Builds the flat formula and the occurrence lists from the simplified clauses (every clause of
// at least two literals), releasing the working copy as soon as its literals are copied.
template <class Index> void lay_out_formula(SparseState<Index>& state, WorkingClauses&& clauses);

// true_count for the current assignment, then unsat_clauses and in_unsat_list in clause order.
template <class Index> void count_true_literals(SparseState<Index>& state);

// The clause words and break counts for the current assignment (when cached_breaks holds);
// true_count and in_unsat_list are released, their values live on in the words.
template <class Index> void init_break_cache(SparseState<Index>& state);

// The first assignment, variable by variable: a variable of one polarity only takes it without a
// draw; every other one (a variable in no clause included) draws one chance() with the shaped
// probability.
template <class Index>
void draw_first_assignment(SparseState<Index>& state, const SparseStatistics& statistics);

} // namespace zun::vorant
