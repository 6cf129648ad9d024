// Dense path search configuration: the noise-adaptation period, the fuel budget and the flip
// limit, as functions of n, the working density wd and the mean clause length L.
#pragma once

#include <cstdint>

#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

inline constexpr double dense_default_fuel_budget = 10000000000.0;

struct DenseConfiguration {
  std::uint64_t adapt_interval = 0; // at least 15: noise is re-tuned at every non-zero multiple
  double fuel_budget = 0.0;         // fuel units the run may spend
  std::uint64_t max_flips = 0;      // the search stops after this many flips; 0: no search
};

// Re-tuning period: from 25 (small n) down to 15 (large n), scaled by ln(wd / 3).
std::uint64_t dense_adapt_interval(std::uint64_t num_variables, double working_density);

// "max_fuel_high" when it holds a JSON number, else the default; no other key is read.
double dense_fuel_budget(const OptionalHyperparameters& hyperparameters);

// The budget left after the set-up's estimate, divided by the estimated cost of one flip;
// truncated and saturating, 0 when the cost is not positive.
std::uint64_t dense_max_flips(std::uint64_t num_variables, double working_density,
                              double mean_clause_length, double fuel_budget);

DenseConfiguration configure_dense_search(std::uint64_t num_variables, double working_density,
                                          double mean_clause_length,
                                          const OptionalHyperparameters& hyperparameters);

// A double as a count: truncated towards zero, saturating at 0 (not-a-number included) and at
// the largest 64-bit value.
std::uint64_t saturating_count(double value);

} // namespace zun::vorant
