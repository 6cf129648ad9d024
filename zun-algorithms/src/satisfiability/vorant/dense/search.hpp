// The dense search, read top to bottom: the round (run_dense_search) repeats the periodic
// adaptation and one step; a step picks a clause (one word also rotates it), picks a variable,
// flips it and ages the clause. The step's parts are small inline functions so the loop inlines
// them and tests can drive each one on a hand-built state.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "satisfiability/vorant/dense/parameters.hpp"
#include "satisfiability/vorant/dense/state.hpp"
#include "satisfiability/vorant/search_common.hpp"

namespace zun::vorant {

// The clause of this step: entry r mod L of the list, where every stale entry drawn (a clause
// satisfied since it was listed) is swap-removed and the same r is reduced modulo the new
// length. Nothing when the list runs empty.
template <class Index>
inline std::optional<std::size_t> choose_dense_clause(DenseState<Index>& state, std::uint64_t r) {
  std::vector<Index>& unsat_clauses = state.unsat_clauses;
  const std::uint8_t* const true_count = state.true_count.data();
  while (!unsat_clauses.empty()) {
    const std::uint64_t i = r % unsat_clauses.size();
    const Index c = unsat_clauses[i];
    if (true_count[c] == 0)
      return c;
    unsat_clauses[i] = unsat_clauses.back();
    unsat_clauses.pop_back();
  }
  return std::nullopt;
}

// The variable to flip among the clause's, in stored order: the first free one (no draw), else
// with probability noise the first literal's, else the best greedy score
// occurrence_total + 1000 * b - min(age >> 1, 50) over truncated break counts b.
//
// The break counts are counted over S(v), not kept per variable: a kept count (as the sparse
// search has it) saved 16% of the instructions here but cost time at 10^5 variables and more,
// since every flip then also writes a per-clause XOR word and the break counts it names. The
// lists of the first literals are requested before the scan so their misses overlap (measured
// 5% to 40% more flips per second at 10^5 and 10^6 variables); ListsRequested says the caller
// has requested them already.
template <bool ListsRequested = false, class Index>
[[gnu::always_inline]] inline std::uint32_t
choose_dense_variable(DenseState<Index>& state, std::span<const LiteralCode> clause, double noise) {
  const std::uint8_t* true_count = state.true_count.data();
  const std::uint16_t* age = state.age.data();
  if constexpr (!ListsRequested)
    for (const LiteralCode code : clause.first(clause.size() < 4 ? clause.size() : 4))
      __builtin_prefetch(state.true_occurrences_start(code_variable(code)));
  for (const LiteralCode code : clause)
    if (breaks_nothing(state.true_occurrences(code_variable(code)), true_count))
      return code_variable(code);
  if (state.random.unit() < noise)
    return code_variable(clause[0]);
  return greedy_choice(
      clause,
      [&state, true_count](std::uint32_t v, std::uint64_t stop_at) {
        return break_count(state.true_occurrences(v), true_count, stop_at);
      },
      [&state, age](std::uint32_t v, std::uint64_t b) {
        return state.occurrence_total(v) + dense_break_weight * b - age_bonus(age[v]);
      });
}

// Requests what the next step reads first, its clause's count and literals (with the order byte
// when Width, the clauses' width, says they are read in place; 0 for the copied forms). Once this
// step's flip has listed the clauses it leaves unsatisfied, the next word (drawn from a copy of
// the generator, so the search's own stream is untouched) and the list's length name the entry
// the next choice starts from; a stale entry there only makes the request useless.
template <std::uint32_t Width = 0, class Index>
[[gnu::always_inline]] inline void prefetch_next_clause(const DenseState<Index>& state) {
  const std::size_t listed = state.unsat_clauses.size();
  if (listed == 0)
    return;
  RandomSource copy = state.random;
  const Index c = state.unsat_clauses[copy.next_word() % listed];
  __builtin_prefetch(state.true_count.data() + c);
  if constexpr (Width != 0) {
    __builtin_prefetch(state.in_place.order.data() + c);
    __builtin_prefetch(state.in_place.literals + std::uint64_t{c} * Width);
  } else {
    __builtin_prefetch(state.clause_start(c));
  }
}

// Flips v: the clauses its old literal leaves count one less (stopping at 0) and, when their
// count was below 2, are listed again without a membership test; those its new literal makes
// true count one more (saturating at 255). Cleaning leaves no clause with both literals of a
// variable, so the two lists are disjoint and their order changes nothing: the losses come
// first (their list was just scanned), the gains list is requested before them and the next
// clause after them, so those two misses overlap. Width as for prefetch_next_clause.
template <std::uint32_t Width = 0, class Index>
[[gnu::always_inline]] inline void dense_flip(DenseState<Index>& state, std::uint32_t v) {
  const std::uint8_t old = state.assignment[v];
  const std::span<const Index> gains = state.occurrences(2 * std::uint64_t{v} + old);
  __builtin_prefetch(gains.data());
  count_losses(state.occurrences(2 * std::uint64_t{v} + 1 - old), state.true_count.data(),
               [&state](Index x) { state.unsat_clauses.push_back(x); });
  prefetch_next_clause<Width>(state);
  count_gains(gains, state.true_count.data());
  state.assignment[v] = static_cast<std::uint8_t>(1 - old);
  state.age[v] = 0;
}

// One search step on a non-empty unsatisfied list: one word picks the clause and rotates it,
// then pick a variable, flip it, age the clause. False when the list held only stale entries and
// ran empty (nothing flipped). Width is the clauses' width when they are read in place (the
// rotation then turns the clause's order byte), 0 for the copied forms.
template <std::uint32_t Width = 0, class Index>
[[gnu::always_inline]] inline bool dense_step(DenseState<Index>& state, double noise) {
  const std::uint64_t r = state.random.next_word();
  const std::optional<std::size_t> c = choose_dense_clause(state, r);
  if (!c) [[unlikely]]
    return false;
  if constexpr (Width != 0) {
    // Which variables the clause holds does not depend on its order: their lists are requested
    // from the host's literals as they lie, so the misses do not wait for the order byte and its
    // decoding. (For a clause kept aside these are another clause's: only a wasted request.)
    const Literal* const at = state.in_place.literals + *c * Width;
    for (std::uint32_t i = 0; i < Width; ++i)
      __builtin_prefetch(state.true_occurrences_start(code_variable(literal_code(at[i]))));
  }
  ClauseBuffer buffer;
  const std::span<LiteralCode> clause = rotate_chosen_clause<Width>(state, *c, r, buffer);
  const std::uint32_t v = choose_dense_variable<Width != 0>(state, clause, noise);
  dense_flip<Width>(state, v);
  age_clause(clause, state.age.data());
  return true;
}

// Runs the search from the start's first assignment (at least one clause unsatisfied,
// max_flips at least 1). A satisfying assignment goes to save_solution with the forced values on
// top; the callback's error is dropped, so the result is always success.
template <class Index>
MaybeError run_dense_search(DenseState<Index>& state, const DenseParameters& parameters,
                            const SaveSolutionFn& save_solution, RunReport* report);

extern template MaybeError run_dense_search(DenseState<std::uint32_t>&, const DenseParameters&,
                                            const SaveSolutionFn&, RunReport*);
extern template MaybeError run_dense_search(DenseState<std::uint64_t>&, const DenseParameters&,
                                            const SaveSolutionFn&, RunReport*);

} // namespace zun::vorant
