// The sparse path's tuning: the first assignment's shaping, the search parameters and the flip
// budget. Every formula is a function of n, the working density wd and the mean clause length L,
// evaluated in double precision in the order and grouping written.
#pragma once

#include <cmath>
#include <cstdint>

#include "satisfiability/vorant/mod.hpp"
#include "satisfiability/vorant/search_common.hpp"

namespace zun::vorant {

// The first assignment: a floor that rises with n, a temperature that sharpens the lean towards
// the majority polarity as the density passes 4.18, and the resulting probability of "true" for
// a variable with pos positive and neg negative occurrences (not of one polarity only).
double first_assignment_floor(std::uint64_t num_variables);
double first_assignment_temperature(const FormulaStatistics& statistics);
// Inline: the first assignment asks once per variable, and a call would commit its metering on
// every return.
inline double positive_probability(std::uint64_t pos, std::uint64_t neg, double floor_probability,
                                   double temperature) {
  const double ratio = neg > 0 ? static_cast<double>(pos) / static_cast<double>(neg) : 2.0;
  const double positive_share =
      (static_cast<double>(pos) + 0.25) / (static_cast<double>(pos + neg) + 1.2);
  const double lean = 1.0 / (std::exp(-(ratio + (-1.0)) / temperature) + 1.0);
  const double p = positive_share * lean + floor_probability * (1.0 - lean);
  return clamp(p, 0.0, 1.0); // a not-a-number becomes 0
}

// Fixed for the whole search.
struct SparseParameters {
  std::uint64_t adapt_interval = 0;   // noise-adaptation period in steps, at least 15
  std::uint64_t stagnation_limit = 0; // 2 or 3 adaptations without progress before a perturbation
  std::uint64_t perturb_base = 0;     // 1 to 4: the perturbation sizes derive from it
  double base_noise = 0;              // starting noise, and where good progress resets it
  double noise_smoothing = 0;         // weight of the old noise when smoothing towards base_noise
  double noise_step_base = 0;         // base coefficient of the noise increase
  double fuel_budget = 0;             // fuel units the run may spend, by its own estimate
  std::uint64_t max_flips = 0;        // flip limit; 0: no search
  double improve_threshold = 0;       // relative decrease that resets the noise to base_noise
  unsigned break_shift = 0;           // weight of the squared break count in the greedy score
  double noise_step = 0;              // noise increase per adaptation without progress
  bool three_way_pick = false;        // the clause choice draws a third candidate
  std::uint64_t step_limit = UINT64_MAX; // ends the search after this many steps, the early stop
                                         // still measured against max_flips (fixed-step benches)
  bool requests_ahead = true;            // the search requests memory ahead (sparse_step); off
                                         // only to compare, since no step changes
};

std::uint64_t sparse_adapt_interval(std::uint64_t num_variables, double wd);
std::uint64_t sparse_perturb_base(std::uint64_t num_variables, double wd);
std::uint64_t sparse_stagnation_limit(double wd, bool near_threshold);
std::uint64_t sparse_max_flips(std::uint64_t num_variables, double wd, double mean_clause_length,
                               double fuel_budget);

// "max_fuel_low", else "max_fuel", else 12500000000.0; a "max_fuel_low" that is present but not
// a number gives the default without consulting "max_fuel".
double sparse_fuel_budget(const OptionalHyperparameters& hyperparameters);

SparseParameters sparse_parameters(std::uint64_t num_variables, const FormulaStatistics& statistics,
                                   double fuel_budget);

// The noise rule of the sparse search.
inline NoiseRule sparse_noise_rule(const SparseParameters& parameters) {
  return noise_rule(parameters.base_noise, parameters.noise_smoothing, parameters.noise_step,
                    parameters.improve_threshold);
}

} // namespace zun::vorant
