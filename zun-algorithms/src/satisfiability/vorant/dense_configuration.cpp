// Dense path search configuration. Every formula is evaluated in double precision in the order
// and grouping written here; clamps take the maximum with the lower bound first, so a
// not-a-number comes out as the lower bound.
#include "satisfiability/vorant/dense_configuration.hpp"

#include <cmath>

#include "satisfiability/vorant/hyperparameters.hpp"

namespace zun::vorant {

namespace {

double at_least(double value, double lower) {
  return value > lower ? value : lower;
}
// A not-a-number would come out as the upper bound here, so at_least has to be applied first
// wherever both bounds are used.
double at_most(double value, double upper) {
  return value < upper ? value : upper;
}

} // namespace

std::uint64_t saturating_count(double value) {
  // Written as a negation so that not-a-number, which fails every comparison, also returns here;
  // converting it to an integer would be undefined.
  if (!(value > 0.0))
    return 0;
  // The bound is 2^64 because UINT64_MAX has no exact double, and casting 2^64 or more would be
  // undefined.
  if (value >= 0x1.0p64)
    return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t dense_adapt_interval(std::uint64_t num_variables, double working_density) {
  const double n = static_cast<double>(num_variables);
  // t rises linearly from 0 at 25000 variables to 1 at 60000; 42500 gives 0.5 and so a scale of
  // 45.
  const double t = at_most(at_least((n + -25000.0) / 35000.0, 0.0), 1.0);
  const double lower = t > 0.0 ? 15.0 : 25.0;
  const double scale = t * -30.0 + 60.0;
  const double factor = working_density > 4.0 ? 1.2 : 1.0;
  // Densities up to 3 add nothing, and the minus infinity from a density of 0 is clamped to 0 as
  // well.
  const double l = at_least(std::log(working_density / 3.0), 0.0);
  // With n = 60000 and density 4.2: (0.3365 + 1) * (1.2 * 30) is about 48.1, so the interval is
  // 48.
  const double v = (l + 1.0) * (factor * scale);
  return saturating_count(at_least(v, lower));
}

double dense_fuel_budget(const OptionalHyperparameters& hyperparameters) {
  const HyperparameterLookup found = lookup_hyperparameter(hyperparameters, "max_fuel_high");
  return found.number ? *found.number : dense_default_fuel_budget;
}

std::uint64_t dense_max_flips(std::uint64_t num_variables, double working_density,
                              double mean_clause_length, double fuel_budget) {
  const double size_factor = num_variables > 25000 ? 1.5 : 1.0;
  const double q = working_density * std::sqrt(mean_clause_length);
  const double flip_cost = (q + 200.0) / size_factor;
  // Also catches the not-a-number mean length of a formula without clauses, which reaches
  // flip_cost through q.
  if (!(flip_cost > 0.0))
    return 0;
  const double setup_fuel =
      size_factor * (std::sqrt(static_cast<double>(num_variables)) * (q * 100.0 + 2000.0));
  // A budget below the set-up estimate gives 0 flips. With n = 10000, density 4, length 4 and the
  // default budget: q = 8, set-up 280000, flip cost 208, so 48075576 flips.
  return saturating_count(at_least(fuel_budget - setup_fuel, 0.0) / flip_cost);
}

DenseConfiguration configure_dense_search(std::uint64_t num_variables, double working_density,
                                          double mean_clause_length,
                                          const OptionalHyperparameters& hyperparameters) {
  DenseConfiguration configuration;
  configuration.adapt_interval = dense_adapt_interval(num_variables, working_density);
  configuration.fuel_budget = dense_fuel_budget(hyperparameters);
  // Reads the budget stored just above, so that assignment must come first.
  configuration.max_flips = dense_max_flips(num_variables, working_density, mean_clause_length,
                                            configuration.fuel_budget);
  return configuration;
}

} // namespace zun::vorant
