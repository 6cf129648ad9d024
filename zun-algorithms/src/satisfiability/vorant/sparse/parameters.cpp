// The sparse path's formulas. Every constant is written the way it enters the formula (adding
// -25000.0 rather than subtracting 25000) because the grouping decides the rounding.
#include "satisfiability/vorant/sparse/parameters.hpp"

#include <algorithm>
#include <cmath>

#include "satisfiability/vorant/hyperparameters.hpp"

namespace zun::vorant {

namespace {

bool wide_band(double wd) {
  return wide_band_low <= wd && wd <= wide_band_high;
}

} // namespace

// A logistic curve in n: about 0.0032 for tiny n, 0.0065 at n = 30000, approaching 0.01 for large
// n.
double first_assignment_floor(std::uint64_t num_variables) {
  const double d = static_cast<double>(num_variables) + (-30000.0);
  return 0.007 / (std::exp(d / (-8000.0)) + 1.0) + 0.003;
}

double first_assignment_temperature(const FormulaStatistics& statistics) {
  if (statistics.near_threshold)
    return 0.27;
  // Up to wd 4.18 the excess is 0 and this gives 0.35; at wd 4.43 the divisor is 4, giving 0.0875.
  return 0.35 / (statistics.density_excess * 12.0 + 1.0);
}

std::uint64_t sparse_adapt_interval(std::uint64_t num_variables, double wd) {
  const double n = static_cast<double>(num_variables);
  // t is 0 up to n = 25000 and 1 from 60000, so scale falls from 60 to 30 and lower from 25 to 15.
  const double t = clamp((n + (-25000.0)) / 35000.0, 0.0, 1.0);
  const double scale = t * (-30.0) + 60.0;
  const double lower = t * (-10.0) + 25.0;
  const double boost = 1.0 / (std::exp((wd + (-4.0)) * (-2.0)) + 1.0) * 0.2 + 1.0;
  // Below wd 3 the logarithm is negative (minus infinity at wd 0), so it counts as 0 and l stays
  // at least 1. For n = 60000 and wd 4, 1.288 * (30 * 1.1) truncates to 42.
  const double l = at_least(std::log(wd / 3.0), 0.0) + 1.0;
  return truncate_to_count(at_least(l * (scale * boost), lower));
}

std::uint64_t sparse_perturb_base(std::uint64_t num_variables, double wd) {
  if (wd >= hard_sparse_density)
    return 4;
  const double n = static_cast<double>(num_variables);
  const double logistic = 1.0 / (std::exp((n + (-30000.0)) / (-7000.0)) + 1.0);
  // Gives 1 below n = 30000 and 2 from there on; 3 needs the logistic to round to exactly 1.0, at
  // n around 287000.
  return truncate_to_count(2.0 * logistic) + 1;
}

std::uint64_t sparse_stagnation_limit(double wd, bool near_threshold) {
  if (near_threshold)
    return random_stagnation;
  const double g = std::min(wd / 5.0, 1.0);
  // With clauses present, this is 3 up to wd 2.5 and 2 above it.
  return truncate_to_count((1.0 - g) + (1.0 - g)) + 2;
}

std::uint64_t sparse_max_flips(std::uint64_t num_variables, double wd, double mean_clause_length,
                               double fuel_budget) {
  const double n = static_cast<double>(num_variables);
  const double q = wd * std::sqrt(mean_clause_length);
  const double size_factor = 1.0 + 0.5 * (1.0 / (std::exp((n + (-25000.0)) / (-8000.0)) + 1.0));
  const double flip_cost = (q + 200.0) / size_factor;
  // Written as a negation so that a not-a-number cost, from L when there are no clauses, also
  // gives 0 flips.
  if (!(flip_cost > 0.0))
    return 0;
  const double setup_fuel = size_factor * (std::sqrt(n) * (q * 100.0 + 2000.0));
  // A budget that setup uses up gives 0, and the path then ends without searching. With n = 25000,
  // wd 4, L 4 and a budget of 12500000000, a flip costs 166.4, leaving about 75.1 million flips.
  return truncate_to_count(at_least(fuel_budget - setup_fuel, 0.0) / flip_cost);
}

double sparse_fuel_budget(const OptionalHyperparameters& hyperparameters) {
  constexpr const HyperparameterKey& low = budget_key(SearchPath::sparse);
  HyperparameterLookup found = lookup_hyperparameter(hyperparameters, low.key);
  if (!found.present)
    found = lookup_hyperparameter(hyperparameters, low.fallback);
  return found.number.value_or(low.default_budget);
}

SparseParameters sparse_parameters(std::uint64_t num_variables, const FormulaStatistics& statistics,
                                   double fuel_budget) {
  const double wd = statistics.working_density;
  const double g = std::min(wd / 5.0, 1.0);
  const bool near = statistics.near_threshold;
  SparseParameters p;
  p.adapt_interval = sparse_adapt_interval(num_variables, wd);
  p.base_noise = g * 0.1 + 0.45;
  // Inside the band the old noise weighs less and the step is larger, so noise moves faster both
  // ways.
  p.noise_smoothing = wide_band(wd) ? 0.75 : 0.8;
  p.noise_step_base = wide_band(wd) ? 0.04 : 0.03;
  p.perturb_base = sparse_perturb_base(num_variables, wd);
  p.stagnation_limit = sparse_stagnation_limit(wd, near);
  p.fuel_budget = fuel_budget;
  p.max_flips = sparse_max_flips(num_variables, wd, statistics.mean_clause_length, fuel_budget);
  p.improve_threshold =
      near ? improve_threshold(wd, 0.06, 0.16) : improve_threshold(wd, 0.05, 0.15);
  // Near the threshold is tested first, so it wins over the density test.
  p.break_shift = near ? 10 : (wd >= hard_sparse_density ? 9 : 8);
  // Needs noise_step_base set above; at wd 4.28 the factor is 2.
  p.noise_step = p.noise_step_base * (statistics.density_excess * 10.0 + 1.0);
  p.three_way_pick = wd >= hard_sparse_density;
  return p;
}

} // namespace zun::vorant
