// The dense search: one step is adapt, pick a clause, rotate it, pick a variable, flip, age.
// The step's parts are small inline functions so the loop in dense_search.cpp inlines them and
// tests can drive each one on a hand-built state.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "satisfiability/vorant/dense_configuration.hpp"
#include "satisfiability/vorant/dense_state.hpp"
#include "satisfiability/vorant/search_common.hpp"

namespace zun::vorant {

inline constexpr double dense_base_noise = 0.52;
inline constexpr double dense_noise_smoothing = 0.8;
inline constexpr double dense_noise_offset = 0.10399999999999998; // 0.52 * (1 - 0.8) in doubles
inline constexpr double dense_noise_increase = 0.025;
inline constexpr double dense_noise_cap = 0.9;
inline constexpr std::uint64_t dense_break_weight = 1000;
inline constexpr std::uint16_t dense_age_limit = 65535;

// The relative improvement above which the noise returns to its base value.
inline double dense_improve_threshold(double working_density) {
  const double ratio = working_density / 3.0;
  return 0.05 * (ratio < 1.0 ? ratio : 1.0) + 0.15;
}

// Noise after an adaptation: back to base on a clear improvement, smoothed towards base on a
// small one, raised (capped at 0.9) when the unsatisfied count did not fall. Kept out of line on
// purpose: its return is where the metering checks the host's fuel budget (budgets are checked
// at function returns), once per adaptation period, so a budget can end a long search.
[[gnu::noinline]] double adapt_dense_noise(double noise, std::uint64_t last_unsat_count,
                                           std::uint64_t unsat_count, double improve_threshold);

// The clause of this step: entry r mod L of the list, where every stale entry drawn (a clause
// satisfied since it was listed) is swap-removed and the same r is reduced modulo the new
// length. False when the list runs empty.
template <class Index>
inline bool choose_dense_clause(std::vector<Index>& unsat_clauses, const std::uint8_t* true_count,
                                std::uint64_t r, Index& clause) {
  while (!unsat_clauses.empty()) {
    const std::uint64_t i = r % unsat_clauses.size();
    const Index c = unsat_clauses[i];
    if (true_count[c] == 0) {
      clause = c;
      return true;
    }
    unsat_clauses[i] = unsat_clauses.back();
    unsat_clauses.pop_back();
  }
  return false;
}

// Exchanges the literals at positions 0 and r mod length; the change persists.
inline void rotate_dense_clause(std::span<LiteralCode> clause, std::uint64_t r) {
  std::swap(clause[0], clause[r % clause.size()]);
}

// The variable to flip among the clause's, in stored order: the first free one (no draw), else
// with probability noise the first literal's, else the best greedy score
// occ_count + 1000 * b - min(age >> 1, 50) over truncated break counts b.
//
// The break counts are counted over S(v), not kept per variable: a kept count (as the sparse
// search has it) saved 16% of the instructions here but cost time at 10^5 variables and more,
// since every flip then also writes a per-clause XOR word and the break counts it names. The
// lists of the first literals are requested before the scan so their misses overlap (measured
// 5% to 40% more flips per second at 10^5 and 10^6 variables).
template <class Index>
[[gnu::always_inline]] inline std::uint32_t
choose_dense_variable(const DenseState<Index>& state, std::span<const LiteralCode> clause,
                      const std::uint16_t* age, double noise, RandomSource& random) {
  const std::uint8_t* true_count = state.true_count.data();
  for (const LiteralCode code : clause.first(clause.size() < 4 ? clause.size() : 4))
    __builtin_prefetch(state.true_occurrences(code_variable(code)).data());
  for (const LiteralCode code : clause)
    if (breaks_nothing(state.true_occurrences(code_variable(code)), true_count))
      return code_variable(code);
  std::uint32_t choice = code_variable(clause[0]);
  if (random.unit() < noise)
    return choice;
  std::uint64_t best_break = UINT64_MAX;
  std::uint64_t best_score = UINT64_MAX;
  for (const LiteralCode code : clause) {
    const std::uint32_t v = code_variable(code);
    const std::uint64_t b = break_count(state.true_occurrences(v), true_count, best_break);
    const std::uint64_t age_bonus = std::min<std::uint64_t>(age[v] >> 1, 50);
    const std::uint64_t score = state.occ_count(v) + dense_break_weight * b - age_bonus;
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

// Flips v: the clauses its new literal makes true count one more (saturating at 255); those its
// old literal leaves count one less (stopping at 0) and, when their count was below 2, are
// listed again without a membership test.
template <class Index>
[[gnu::always_inline]] inline void dense_flip(DenseState<Index>& state, std::uint16_t* age, std::uint32_t v) {
  const std::uint8_t old = state.assignment[v];
  update_flip_counts<false>(state.occurrences(2 * std::uint64_t{v} + old),
                            state.occurrences(2 * std::uint64_t{v} + 1 - old), v,
                            state.true_count.data(), nullptr, nullptr,
                            [&state](Index x) { state.unsat_clauses.push_back(x); });
  state.assignment[v] = static_cast<std::uint8_t>(1 - old);
  age[v] = 0;
}

// Every variable of the clause ages by one, saturating.
inline void age_dense_clause(std::span<const LiteralCode> clause, std::uint16_t* age) {
  for (const LiteralCode code : clause) {
    std::uint16_t& a = age[code_variable(code)];
    a = static_cast<std::uint16_t>(a + (a != dense_age_limit));
  }
}

struct DenseSearchEnd {
  RunEnd ended = RunEnd::Exhausted; // Solved or Exhausted
  std::uint64_t steps = 0;
};

// Runs the search from the set-up's first assignment (at least one clause unsatisfied,
// max_flips at least 1). A satisfying assignment goes to save_solution with the forced values
// on top; the callback's error is dropped.
template <class Index>
DenseSearchEnd run_dense_search(DenseState<Index>& state, const DenseConfiguration& configuration,
                                std::span<const std::uint8_t> fixed_true,
                                std::span<const std::uint8_t> fixed_false,
                                const SaveSolutionFn& save_solution, RandomSource& random);

extern template DenseSearchEnd run_dense_search(DenseState<std::uint32_t>&,
                                                const DenseConfiguration&,
                                                std::span<const std::uint8_t>,
                                                std::span<const std::uint8_t>,
                                                const SaveSolutionFn&, RandomSource&);
extern template DenseSearchEnd run_dense_search(DenseState<std::uint64_t>&,
                                                const DenseConfiguration&,
                                                std::span<const std::uint8_t>,
                                                std::span<const std::uint8_t>,
                                                const SaveSolutionFn&, RandomSource&);

} // namespace zun::vorant
