// The dense path's search parameters: the noise-adaptation period, the fuel budget, the flip
// limit and the improvement threshold, as functions of n, the working density wd and the mean
// clause length L.
#pragma once

#include <cstdint>

#include "satisfiability/vorant/mod.hpp"
#include "satisfiability/vorant/search_common.hpp"

namespace zun::vorant {

// Fixed for the whole search.
struct DenseParameters {
  std::uint64_t adapt_interval = 0; // at least 15: noise is re-tuned at every non-zero multiple
  double fuel_budget = 0.0;         // fuel units the run may spend, by its own estimate
  std::uint64_t max_flips = 0;      // the search stops after this many flips; 0: no search
  double improve_threshold = 0.0;   // relative decrease that resets the noise to its base
};

// Re-tuning period: from 25 (small n) down to 15 (large n), scaled by ln(wd / 3).
std::uint64_t dense_adapt_interval(std::uint64_t num_variables, double working_density);

// "max_fuel_high" when it holds a JSON number, else the default; no other key is read.
double dense_fuel_budget(const OptionalHyperparameters& hyperparameters);

// The budget left after the set-up's estimate, divided by the estimated cost of one flip;
// truncated and saturating, 0 when the cost is not positive.
std::uint64_t dense_max_flips(std::uint64_t num_variables, double working_density,
                              double mean_clause_length, double fuel_budget);

DenseParameters dense_parameters(std::uint64_t num_variables, const FormulaStatistics& statistics,
                                 double fuel_budget);

// The noise rule of the dense search: base 0.52, smoothing 0.8 (its base share 0.52 * (1 - 0.8)
// is 0.10399999999999998 in doubles), step 0.025.
inline NoiseRule dense_noise_rule(const DenseParameters& parameters) {
  return noise_rule(dense_base_noise, dense_noise_smoothing, dense_noise_step,
                    parameters.improve_threshold);
}

} // namespace zun::vorant
