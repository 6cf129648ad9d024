// The sparse path's tuning: formula statistics, the first assignment's shaping, the search
// parameters and the flip budget. Every formula is a function of n, the working density wd and
// the mean clause length L, evaluated in double precision in the order and grouping written.
#pragma once

#include <cmath>
#include <cstdint>

#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

// What the simplified formula looks like.
struct SparseStatistics {
  std::uint64_t num_literals = 0;
  double working_density = 0;    // m / n
  double mean_clause_length = 0; // num_literals / m
  double density_excess = 0;     // max(wd - 4.18, 0)
  bool near_threshold = false;   // 4.19 <= wd <= 4.21
};

SparseStatistics sparse_statistics(std::uint64_t num_variables, std::uint64_t num_clauses,
                                   std::uint64_t num_literals);

// The first assignment: a floor that rises with n, a temperature that sharpens the lean towards
// the majority polarity as the density passes 4.18, and the resulting probability of "true" for
// a variable with pos positive and neg negative occurrences (not of one polarity only).
double first_assignment_floor(std::uint64_t num_variables);
double first_assignment_temperature(const SparseStatistics& statistics);
// Inline: the first assignment asks once per variable, and a call would commit its metering on
// every return.
inline double positive_probability(std::uint64_t pos, std::uint64_t neg, double floor_probability,
                                   double temperature) {
  const double ratio = neg > 0 ? static_cast<double>(pos) / static_cast<double>(neg) : 2.0;
  const double positive_share =
      (static_cast<double>(pos) + 0.25) / (static_cast<double>(pos + neg) + 1.2);
  const double lean = 1.0 / (std::exp(-(ratio + (-1.0)) / temperature) + 1.0);
  const double p = positive_share * lean + floor_probability * (1.0 - lean);
  // Clamped to [0, 1] with the lower bound first, so a not-a-number becomes 0.
  const double low = p > 0.0 ? p : 0.0;
  return low < 1.0 ? low : 1.0;
}

// Fixed for the whole search.
struct SparseParameters {
  std::uint64_t adapt_interval = 0;   // noise-adaptation period in steps
  std::uint64_t stagnation_limit = 0; // 2 or 3 adaptations without progress before a perturbation
  std::uint64_t perturb_base = 0;     // 1 to 4: the perturbation sizes derive from it
  double base_noise = 0;              // starting noise, and where good progress resets it
  double noise_smoothing = 0;         // weight of the old noise when smoothing towards base_noise
  double noise_step_base = 0;         // base coefficient of the noise increase
  std::uint64_t max_flips = 0;        // flip limit; 0: no search
};

std::uint64_t sparse_adapt_interval(std::uint64_t num_variables, double wd);
std::uint64_t sparse_perturb_base(std::uint64_t num_variables, double wd);
std::uint64_t sparse_stagnation_limit(double wd, bool near_threshold);
std::uint64_t sparse_max_flips(std::uint64_t num_variables, double wd, double mean_clause_length,
                               double fuel_budget);

// "max_fuel_low", else "max_fuel", else 12500000000.0; a "max_fuel_low" that is present but not
// a number gives the default without consulting "max_fuel".
double sparse_fuel_budget(const OptionalHyperparameters& hyperparameters);

SparseParameters sparse_parameters(std::uint64_t num_variables, const SparseStatistics& statistics,
                                   double fuel_budget);

// Settings the search derives from the statistics before its first step.
struct SearchSettings {
  double improve_threshold = 0; // relative decrease that resets the noise to base_noise
  unsigned break_shift = 0;     // weight of the squared break count in the greedy score, as a shift
  double noise_step = 0;        // noise increase per adaptation without progress, at full worsening
  bool three_way_pick = false;  // the clause choice draws a third candidate
};

inline constexpr double noise_cap = 0.9;

SearchSettings sparse_search_settings(const SparseStatistics& statistics, double noise_step_base);

// A double as a count: truncated towards zero, 0 for a not-a-number, saturating at 2^64 - 1.
std::uint64_t truncate_to_count(double x);

} // namespace zun::vorant
