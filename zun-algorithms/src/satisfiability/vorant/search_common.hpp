// What both local searches share: the formula's statistics, the noise rule and its adaptation,
// the hand-off with the forced values, the clause rotation and ageing, the break count and the
// counter updates of a flip.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "satisfiability/vorant/constants.hpp"
#include "satisfiability/vorant/mod.hpp"
#include "satisfiability/vorant/numeric.hpp"

namespace zun::vorant {

// What the simplified formula looks like. The dense path reads the first three fields only.
struct FormulaStatistics {
  std::uint64_t num_literals = 0;
  double working_density = 0;    // wd = m / n
  double mean_clause_length = 0; // L = num_literals / m (not a number when m is 0)
  double density_excess = 0;     // max(wd - 4.18, 0)
  bool near_threshold = false;   // 4.19 <= wd <= 4.21
};

inline FormulaStatistics formula_statistics(std::uint64_t num_variables, std::uint64_t num_clauses,
                                            std::uint64_t num_literals) {
  FormulaStatistics s;
  s.num_literals = num_literals;
  s.working_density = static_cast<double>(num_clauses) / static_cast<double>(num_variables);
  s.mean_clause_length = static_cast<double>(num_literals) / static_cast<double>(num_clauses);
  s.density_excess = at_least(s.working_density + (-excess_density_base), 0.0);
  s.near_threshold =
      near_threshold_low <= s.working_density && s.working_density <= near_threshold_high;
  return s;
}

// The relative decrease of the unsatisfied count above which the noise returns to its base:
// slope * min(wd / 3, 1) + offset.
inline double improve_threshold(double working_density, double slope, double offset) {
  const double x = working_density / 3.0;
  return slope * (x < 1.0 ? x : 1.0) + offset;
}

// How a path's noise follows its progress, fixed for the whole search.
struct NoiseRule {
  double base_noise = 0;        // the start, and where a clear improvement resets the noise
  double noise_smoothing = 0;   // weight of the old noise when a small improvement smooths it
  double base_share = 0;        // base_noise * (1 - noise_smoothing), computed once
  double noise_step = 0;        // increase per adaptation without progress, at full worsening
  double improve_threshold = 0; // relative decrease that counts as a clear improvement
};

inline NoiseRule noise_rule(double base_noise, double noise_smoothing, double noise_step,
                            double improve_threshold) {
  return {base_noise, noise_smoothing, base_noise * (1.0 - noise_smoothing), noise_step,
          improve_threshold};
}

// One adaptation from the count at the previous one to unsat_count: a decrease resets or smooths
// the noise towards base_noise, anything else raises it by up to noise_step (capped at 0.9).
// True when the count fell. Kept out of line on purpose: its return is where the metering checks
// the host's fuel budget (budgets are checked at function returns), once per adaptation period,
// so a budget can end a long search.
[[gnu::noinline]] bool adapt_noise(double& noise, std::uint64_t last_unsat_count,
                                   std::uint64_t unsat_count, const NoiseRule& rule);

// Sets every variable forced by unit propagation to its forced value (true wins the test order).
// Empty flags mean that nothing was propagated (a formula read in place).
inline void apply_forced_values(std::span<std::uint8_t> assignment,
                                std::span<const std::uint8_t> fixed_true,
                                std::span<const std::uint8_t> fixed_false) {
  if (fixed_true.empty() && fixed_false.empty())
    return;
  assert(fixed_true.size() == assignment.size() && fixed_false.size() == assignment.size());
  for (std::size_t v = 0; v < assignment.size(); ++v) {
    if (fixed_true[v])
      assignment[v] = 1;
    else if (fixed_false[v])
      assignment[v] = 0;
  }
}

// The forced values on top of a copy of the assignment, handed to the callback as one Solution:
// the early hand-offs, which leave the assignment as it is.
inline MaybeError save_with_forced_values(std::span<const std::uint8_t> assignment,
                                          std::span<const std::uint8_t> fixed_true,
                                          std::span<const std::uint8_t> fixed_false,
                                          const SaveSolutionFn& save_solution) {
  Solution solution{std::vector<std::uint8_t>(assignment.begin(), assignment.end())};
  apply_forced_values(solution.variables, fixed_true, fixed_false);
  return save_solution(solution);
}

// The end of a search that satisfied every clause: the forced values go onto the assignment
// itself, which is then handed to the callback. The callback's result is the caller's to keep or
// drop.
inline MaybeError hand_off(std::vector<std::uint8_t>& assignment,
                           std::span<const std::uint8_t> fixed_true,
                           std::span<const std::uint8_t> fixed_false,
                           const SaveSolutionFn& save_solution) {
  apply_forced_values(assignment, fixed_true, fixed_false);
  return save_solution(Solution{assignment});
}

// The code of v's literal that value (0 or 1) makes true: 2v when v is true, 2v + 1 when false.
inline std::uint64_t true_literal_code(std::uint64_t v, std::uint8_t value) {
  return 2 * v + 1 - value;
}

// Exchanges the literals at positions 0 and r mod length; the change persists.
inline void rotate_clause(std::span<LiteralCode> clause, std::uint64_t r) {
  std::swap(clause[0], clause[r % clause.size()]);
}

// Every variable of the step's clause ages by one, saturating at 65535.
inline void age_clause(std::span<const LiteralCode> clause, std::uint16_t* age) {
  for (const LiteralCode code : clause) {
    std::uint16_t& a = age[code_variable(code)];
    a = static_cast<std::uint16_t>(a + (a != age_limit));
  }
}

// What waiting has earned a variable off its greedy score.
inline std::uint64_t age_bonus(std::uint16_t age) {
  return std::min<std::uint64_t>(age >> 1, age_bonus_cap);
}

// The greedy choice both paths make once no variable of the clause is free: the best score over
// the clause's literals in stored order, each break count cut off at the best so far
// (break_of(v, stop_at)), earlier literals winning ties, and the scan ending as soon as the best
// break count is below 2.
template <class BreakOf, class ScoreOf>
[[gnu::always_inline]] inline std::uint32_t greedy_choice(std::span<const LiteralCode> clause,
                                                          BreakOf&& break_of, ScoreOf&& score_of) {
  std::uint32_t choice = code_variable(clause[0]);
  std::uint64_t best_break = UINT64_MAX;
  std::uint64_t best_score = UINT64_MAX;
  for (const LiteralCode code : clause) {
    const std::uint32_t v = code_variable(code);
    const std::uint64_t b = break_of(v, best_break);
    assert(b >= 1); // no variable of the clause is free
    const std::uint64_t score = score_of(v, b);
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

// The number of clauses in true_in (the clauses where the variable's literal is true) whose only
// true literal it is, counted in list order and cut off as soon as it reaches stop_at: a count
// that can no longer win needs no more reads.
template <class ClauseIndex>
inline std::uint64_t break_count(std::span<const ClauseIndex> true_in,
                                 const std::uint8_t* true_count, std::uint64_t stop_at) {
  std::uint64_t count = 0;
  for (const ClauseIndex clause : true_in) {
    if (count == stop_at)
      break;
    count += true_count[clause] == 1;
  }
  return count;
}

// True when no clause of true_in has the variable's literal as its only true one: the break
// count is 0, found without counting.
template <class ClauseIndex>
inline bool breaks_nothing(std::span<const ClauseIndex> true_in, const std::uint8_t* true_count) {
  for (const ClauseIndex clause : true_in)
    if (true_count[clause] == 1)
      return false;
  return true;
}

// The clauses of gains (where the flipped literal becomes true) count one more, saturating at
// 255.
template <class Index>
inline void count_gains(std::span<const Index> gains, std::uint8_t* true_count) {
  for (const Index x : gains) {
    const std::uint8_t t = true_count[x];
    true_count[x] = static_cast<std::uint8_t>(t == 255 ? 255 : t + 1);
  }
}

// The clauses of loses (where the flipped literal becomes false) count one less, stopping at 0,
// and fell(x) is called for each whose count was below 2 (it has no true literal left, or its
// saturated count says so).
template <class Index, class Fell>
inline void count_losses(std::span<const Index> loses, std::uint8_t* true_count, Fell&& fell) {
  for (const Index x : loses) {
    const std::uint8_t t = true_count[x];
    true_count[x] = static_cast<std::uint8_t>(t == 0 ? 0 : t - 1);
    if (t < 2)
      fell(x);
  }
}

// The clause counts of a flip, gains first.
template <class Index, class Fell>
inline void update_flip_counts(std::span<const Index> gains, std::span<const Index> loses,
                               std::uint8_t* true_count, Fell&& fell) {
  count_gains(gains, true_count);
  count_losses(loses, true_count, fell);
}

} // namespace zun::vorant
