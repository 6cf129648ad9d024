// The sparse search, read top to bottom: the round (run_sparse_search) repeats the periodic
// adaptation and one step; a step picks a clause, rotates it, picks a variable, flips it and ages
// the clause. The step's parts are small inline functions so the loop inlines them and tests can
// drive each one on a hand-built state.
#pragma once

#include <algorithm>
#include <optional>

#include "satisfiability/vorant/search_common.hpp"
#include "satisfiability/vorant/sparse/parameters.hpp"
#include "satisfiability/vorant/sparse/state.hpp"

namespace zun::vorant {

// The noise and the progress record that the periodic adaptation works on.
struct NoiseControl {
  double noise = 0;                   // probability of the random variable choice
  std::uint64_t stagnation = 0;       // consecutive adaptations without a decrease
  std::uint64_t last_unsat_count = 0; // unsatisfied count at the previous adaptation
};

// One adaptation for the unsatisfied count u under the shared noise rule; an adaptation without
// a decrease counts as stagnation. True when the stagnation has reached stagnation_limit and a
// perturbation is due.
inline bool adapt_sparse_noise(NoiseControl& control, std::uint64_t u, const NoiseRule& rule,
                               std::uint64_t stagnation_limit) {
  if (adapt_noise(control.noise, control.last_unsat_count, u, rule)) {
    control.stagnation = 0;
    return false;
  }
  return ++control.stagnation >= stagnation_limit;
}

// The early stop: most of the flips used without real progress from the initial count.
bool gives_up(std::uint64_t step, std::uint64_t max_flips, std::uint64_t initial_unsat_count,
              std::uint64_t best_unsat_count);

// The break count of v, cut off at stop_at (the greedy choice needs no more).
template <bool Cached, class Index>
inline std::uint64_t truncated_break(const SparseState<Index>& s, std::size_t v,
                                     std::uint64_t stop_at) {
  if constexpr (Cached)
    return std::min<std::uint64_t>(s.cached_break_count(v), stop_at);
  else
    return break_count(s.true_occurrences(v), s.true_count.data(), stop_at);
}

// The greedy score: the squared break count dominates, then the occurrence count, less a bonus
// for variables that have waited long. Unsigned 64-bit arithmetic throughout.
inline std::uint64_t greedy_score(std::uint64_t breaks, std::uint64_t occurrences,
                                  std::uint16_t age, unsigned break_shift) {
  return ((breaks * breaks) << break_shift) + occurrences - age_bonus(age);
}

// Draws the clause of a step from unsat_clauses, preferring the shorter of two (or three) drawn
// entries and dropping stale entries as they are met. Nothing when the list ran empty.
// Width is the in-place form's clause width, 0 for the flat form; Mixed says that some in-place
// clause kept aside is shorter (without it every comparison ties and none is made).
// Works on local copies of the generator and the list's bounds: the flag stores are byte stores,
// which could otherwise alias both.
template <bool Cached, std::uint32_t Width = 0, bool Mixed = false, class Index>
[[gnu::always_inline]] inline std::optional<std::size_t> choose_sparse_clause(SparseState<Index>& s,
                                                                              bool three_way_pick) {
  RandomSource random = s.random;
  Index* const unsat = s.unsat_clauses.data();
  std::uint64_t count = s.unsat_clauses.size();
  const Index* const clause_begin = s.clause_begin.data();
  const std::uint8_t* const true_count = s.true_count.data();
  std::uint8_t* const in_unsat_list = s.in_unsat_list.data();
  std::uint32_t* const words = s.clause_word.data();
  const std::uint8_t* const length = s.clause_length.data();
  const SparseState<Index>* const state = &s;
  const auto size = [=](std::size_t c) -> std::uint64_t {
    if constexpr (Width != 0 && Mixed)
      return state->in_place.clause_size(c);
    else if constexpr (Width != 0)
      return Width;
    else if constexpr (Cached)
      return length[c];
    else
      return clause_begin[c + 1] - clause_begin[c];
  };
  const ClauseOrder* const order = s.in_place.order.data();
  const Literal* const literals = s.in_place.literals;
  std::optional<std::size_t> chosen;
  for (;;) {
    const std::uint64_t ia = random.below(count);
    const std::uint64_t ib = random.below(count);
    const std::uint64_t ic = three_way_pick ? random.below(count) : ia;
    // The shorter of the first two, the first on a tie; the third only when shorter than both.
    const auto shortest = [&] {
      const std::uint64_t size_a = size(unsat[ia]);
      const std::uint64_t size_b = size(unsat[ib]);
      const std::uint64_t pick = size_b < size_a ? ib : ia;
      return three_way_pick && size(unsat[ic]) < std::min(size_a, size_b) ? ic : pick;
    };
    std::uint64_t pick = ia;
    if constexpr (Width != 0 && Mixed) {
      // In place every clause but those kept aside has Width literals: unless one of the drawn
      // clauses was kept aside the sizes tie and the first stands. A branch, which is all but
      // never taken, rather than a select, so the stale test's read need not wait for the sizes.
      const auto aside = [order](std::size_t c) { return order[c] == exception_order; };
      if (aside(unsat[ia]) || aside(unsat[ib]) || aside(unsat[ic])) [[unlikely]]
        pick = shortest();
    } else {
      pick = shortest();
    }
    const std::size_t c = unsat[pick];
    // The step reads the chosen clause's literals next: requested before the stale test, whose
    // branch is a coin toss, the read overlaps it whichever way it goes.
    if constexpr (Width != 0)
      __builtin_prefetch(literals + c * Width);
    if ((Cached ? words[c] & clause_count_mask : true_count[c]) == 0) {
      chosen = c;
      break;
    }
    // Stale: satisfied since it was listed.
    if constexpr (Cached)
      words[c] &= ~clause_listed_bit;
    else
      in_unsat_list[c] = 0;
    unsat[pick] = unsat[--count];
    if (count == 0) [[unlikely]]
      break;
  }
  s.unsat_clauses.count = count;
  s.random = random;
  return chosen;
}

// The variable to flip in an unsatisfied clause: the first free one, else (with probability
// noise) the one at position 0, else the best greedy score, earlier literals winning ties.
template <bool Cached, class Index>
inline std::size_t choose_sparse_variable(SparseState<Index>& s,
                                          std::span<const LiteralCode> clause, double noise,
                                          unsigned break_shift) {
  for (const LiteralCode code : clause)
    if (truncated_break<Cached>(s, code_variable(code), 1) == 0)
      return code_variable(code);
  if (s.random.unit() < noise)
    return code_variable(clause[0]);
  return greedy_choice(
      clause,
      [&s](std::uint32_t v, std::uint64_t stop_at) {
        return truncated_break<Cached>(s, v, stop_at);
      },
      [&s, break_shift](std::uint32_t v, std::uint64_t b) {
        const std::uint64_t occurrences =
            Cached ? s.cached_occurrence_total(v) : s.occurrence_total(v);
        return greedy_score(b, occurrences, s.age[v], break_shift);
      });
}

// Requests what the next step's clause choice reads first: once the flip has listed the clauses
// it leaves unsatisfied, a copy of the generator (the search's own stream is untouched) names the
// entry the next choice draws first, and its clause word, with the order byte and literals of a
// clause read in place (Width) or the length and start of a copied one, is requested, so that
// those misses overlap this step's end instead of starting the next one. That entry is the pick
// unless another drawn one is shorter or it is stale; the others are not requested, since their
// draws cost more instructions than their requests won back. After the last unsatisfied clause
// is gone entry 0 is requested for nothing, which needs no branch.
template <std::uint32_t Width, class Index>
[[gnu::always_inline]] inline void prefetch_next_candidate(const SparseState<Index>& s) {
  const std::uint64_t count = s.unsat_clauses.size();
  RandomSource copy = s.random;
  copy.next_word(); // the next step's rotation word
  const Index c = s.unsat_clauses.slots[copy.below(count + (count == 0))];
  __builtin_prefetch(s.clause_word.data() + c);
  if constexpr (Width != 0) {
    __builtin_prefetch(s.in_place.order.data() + c);
    __builtin_prefetch(s.in_place.literals + std::uint64_t{c} * Width);
  } else {
    __builtin_prefetch(s.clause_length.data() + c);
    __builtin_prefetch(s.clause_begin.data() + c);
  }
}

// One search step on a non-empty unsatisfied list: pick a clause, rotate it by the step's word,
// pick a variable, flip it, age the clause. False when the list held only stale entries and ran
// empty (nothing flipped). Width and Mixed as for choose_sparse_clause; Ahead (with Cached)
// requests the next step's first candidate after the flip (prefetch_next_candidate), and
// RequestLosses (with Cached) the words of the clauses the flip takes the literal from
// (sparse_flip).
template <bool Cached, std::uint32_t Width = 0, bool Mixed = false, bool Ahead = false,
          bool RequestLosses = false, class Index>
[[gnu::always_inline]] inline bool sparse_step(SparseState<Index>& s,
                                               const SparseParameters& parameters, double noise) {
  const std::uint64_t r = s.random.next_word();
  const std::optional<std::size_t> c =
      choose_sparse_clause<Cached, Width, Mixed>(s, parameters.three_way_pick);
  if (!c) [[unlikely]]
    return false;
  ClauseBuffer buffer;
  const std::span<LiteralCode> clause = rotate_chosen_clause<Width>(s, *c, r, buffer);
  if constexpr (Cached) {
    // The flip reads the chosen variable's list starts, and nothing before it does: requested
    // for every variable of the clause now, their misses overlap the choice.
    for (const LiteralCode code : clause) {
      const Index* const lists = s.occ.data() + s.occ_begin[code & ~LiteralCode{1}];
      __builtin_prefetch(lists);
      __builtin_prefetch(lists + 16);
    }
  }
  const std::size_t v = choose_sparse_variable<Cached>(s, clause, noise, parameters.break_shift);
  sparse_flip<Cached, RequestLosses>(s, v);
  if constexpr (Ahead)
    prefetch_next_candidate<Width>(s);
  age_clause(clause, s.age.data());
  return true;
}

// The search from the state the start built (at least one unsatisfied clause, max_flips of at
// least 1) to its end. Success, or the error the save callback returned to the hand-off.
template <class Index>
MaybeError run_sparse_search(SparseState<Index>& state, const SparseParameters& parameters,
                             const SaveSolutionFn& save_solution, RunReport* report);

} // namespace zun::vorant
