// The dense path's formulas, evaluated in double precision in the order and grouping written
// here; clamps take the maximum with the lower bound first, so a not-a-number comes out as the
// lower bound.
#include "satisfiability/vorant/dense/parameters.hpp"

#include <cmath>

#include "satisfiability/vorant/hyperparameters.hpp"

namespace zun::vorant {

// The interval shrinks as the formula grows: t ramps from 0 at 25000 variables to 1 at 60000,
// taking scale from 60 down to 30. With n = 42500 and density 4.25, t is 0.5, scale 45 and factor
// 1.2, so v is about 1.348 * 54 = 72.8, giving 72.
std::uint64_t dense_adapt_interval(std::uint64_t num_variables, double working_density) {
  const double n = static_cast<double>(num_variables);
  const double t = clamp((n + -25000.0) / 35000.0, 0.0, 1.0);
  const double lower = t > 0.0 ? 15.0 : 25.0;
  const double scale = t * -30.0 + 60.0;
  const double factor = working_density > 4.0 ? 1.2 : 1.0;
  // A density below 3 has a negative logarithm; the floor at 0 keeps it from shortening the
  // interval.
  const double l = at_least(std::log(working_density / 3.0), 0.0);
  const double v = (l + 1.0) * (factor * scale);
  return truncate_to_count(at_least(v, lower));
}

double dense_fuel_budget(const OptionalHyperparameters& hyperparameters) {
  constexpr const HyperparameterKey& high = budget_key(SearchPath::dense);
  // Only high.key is looked up below, so a fallback key added to the dense entry would be ignored;
  // this stops the build instead.
  static_assert(high.fallback.empty());
  const HyperparameterLookup found = lookup_hyperparameter(hyperparameters, high.key);
  return found.number ? *found.number : high.default_budget;
}

// Setup fuel comes off the budget first and the rest is divided by the cost of a flip. For n =
// 10000, density 4.25, mean length 4 and budget 10^10, q is 8.5, setup 285000 and a flip 208.5, so
// 47960263 flips.
std::uint64_t dense_max_flips(std::uint64_t num_variables, double working_density,
                              double mean_clause_length, double fuel_budget) {
  const double size_factor = num_variables > 25000 ? 1.5 : 1.0;
  const double q = working_density * std::sqrt(mean_clause_length);
  const double flip_cost = (q + 200.0) / size_factor;
  // Written as a negation so that a not-a-number cost also returns 0, which flip_cost <= 0 would
  // let through.
  if (!(flip_cost > 0.0))
    return 0;
  const double setup_fuel =
      size_factor * (std::sqrt(static_cast<double>(num_variables)) * (q * 100.0 + 2000.0));
  // A budget smaller than the setup fuel gives zero flips, not a negative quotient.
  return truncate_to_count(at_least(fuel_budget - setup_fuel, 0.0) / flip_cost);
}

DenseParameters dense_parameters(std::uint64_t num_variables, const FormulaStatistics& statistics,
                                 double fuel_budget) {
  const double wd = statistics.working_density;
  DenseParameters p;
  p.adapt_interval = dense_adapt_interval(num_variables, wd);
  p.fuel_budget = fuel_budget;
  p.max_flips = dense_max_flips(num_variables, wd, statistics.mean_clause_length, fuel_budget);
  p.improve_threshold = improve_threshold(wd, 0.05, 0.15);
  return p;
}

} // namespace zun::vorant
