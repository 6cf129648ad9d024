// The sparse search: clause choice, variable choice, noise adaptation and the loop around them.
#pragma once

#include <algorithm>
#include <optional>

#include "satisfiability/vorant/search_common.hpp"
#include "satisfiability/vorant/sparse_parameters.hpp"
#include "satisfiability/vorant/sparse_state.hpp"

namespace zun::vorant {

// The noise and the progress record that the periodic adaptation works on.
struct NoiseControl {
  double noise = 0;                   // probability of the random variable choice
  std::uint64_t stagnation = 0;       // consecutive adaptations without a decrease
  std::uint64_t last_unsat_count = 0; // unsatisfied count at the previous adaptation
};

// One adaptation for the unsatisfied count u: a decrease resets or smooths the noise towards
// base_noise (base_share = base_noise * (1 - noise_smoothing)), anything else raises it and counts
// as stagnation. True when the stagnation has reached the limit and a perturbation is due. Kept
// out of line on purpose: its return is where the metering checks the host's fuel budget (budgets
// are checked at function returns), once per adaptation period, so a budget can end a long search.
[[gnu::noinline]] bool adapt_noise(NoiseControl& control, std::uint64_t u,
                                   const SparseParameters& parameters,
                                   const SearchSettings& settings, double base_share);

// The early stop: most of the flips used without real progress from the initial count.
bool gives_up(std::uint64_t step, std::uint64_t max_flips, std::uint64_t initial_unsat_count,
              std::uint64_t best_unsat_count);

// The break count of v, cut off at stop_at (the greedy choice needs no more).
template <bool Cached, class Index>
inline std::uint64_t truncated_break(const SparseState<Index>& s, std::size_t v,
                                     std::uint64_t stop_at) {
  if constexpr (Cached)
    return std::min<std::uint64_t>(s.break_count[v], stop_at);
  else
    return break_count(s.true_occurrences(v), s.true_count.data(), stop_at);
}

// The greedy score: the squared break count dominates, then the occurrence count, less a bonus
// for variables that have waited long. Unsigned 64-bit arithmetic throughout.
inline std::uint64_t greedy_score(std::uint64_t breaks, std::uint64_t occurrences,
                                  std::uint16_t age, unsigned break_shift) {
  return ((breaks * breaks) << break_shift) + occurrences -
         std::min<std::uint64_t>(static_cast<std::uint64_t>(age >> 1), 50);
}

// Draws the clause of a step from unsat_clauses, preferring the shorter of two (or three) drawn
// entries and dropping stale entries as they are met. Nothing when the list ran empty.
// Works on local copies of the generator and the list's bounds: the flag stores are byte stores,
// which could otherwise alias both.
template <bool Cached, class Index>
[[gnu::always_inline]] inline std::optional<std::size_t> choose_clause(SparseState<Index>& s, bool three_way_pick) {
  RandomSource random = s.random;
  Index* const unsat = s.unsat_clauses.data();
  std::uint64_t count = s.unsat_clauses.size();
  const Index* const clause_begin = s.clause_begin.data();
  const std::uint8_t* const true_count = s.true_count.data();
  std::uint8_t* const in_unsat_list = s.in_unsat_list.data();
  std::uint32_t* const words = s.clause_word.data();
  const auto size = [clause_begin](std::size_t c) { return clause_begin[c + 1] - clause_begin[c]; };
  std::optional<std::size_t> chosen;
  for (;;) {
    const std::uint64_t ia = random.below(count);
    const std::uint64_t ib = random.below(count);
    std::uint64_t pick = size(unsat[ib]) < size(unsat[ia]) ? ib : ia;
    if (three_way_pick) {
      const std::uint64_t ic = random.below(count);
      if (size(unsat[ic]) < size(unsat[pick]))
        pick = ic;
    }
    const std::size_t c = unsat[pick];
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
inline std::size_t choose_variable(SparseState<Index>& s, std::span<const LiteralCode> clause,
                                   double noise, unsigned break_shift) {
  for (const LiteralCode code : clause)
    if (truncated_break<Cached>(s, code_variable(code), 1) == 0)
      return code_variable(code);
  const double p = s.random.unit();
  std::size_t choice = code_variable(clause[0]);
  if (p < noise)
    return choice;
  std::uint64_t best_break = UINT64_MAX;
  std::uint64_t best_score = UINT64_MAX;
  for (const LiteralCode code : clause) {
    const std::size_t v = code_variable(code);
    const std::uint64_t b = truncated_break<Cached>(s, v, best_break);
    const std::uint64_t score = greedy_score(b, s.occurrence_total(v), s.age[v], break_shift);
    if (score < best_score) {
      best_break = b;
      best_score = score;
      choice = v;
    }
    if (best_break < 2)
      break;
  }
  return choice;
}

// The search from the state the start phase built (at least one unsatisfied clause, max_flips of
// at least 1) to its end. Success, or the error the save callback returned to the hand-off.
template <class Index>
MaybeError run_sparse_search(SparseState<Index>& state, const SparseStatistics& statistics,
                             const SparseParameters& parameters,
                             const SaveSolutionFn& save_solution, RunReport* report);

} // namespace zun::vorant
