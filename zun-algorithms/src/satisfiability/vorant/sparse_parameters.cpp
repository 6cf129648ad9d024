// The sparse path's formulas. Every constant is written the way it enters the formula (adding
// -25000.0 rather than subtracting 25000) because the grouping decides the rounding.
#include "satisfiability/vorant/sparse_parameters.hpp"

#include <algorithm>
#include <cmath>

#include "satisfiability/vorant/hyperparameters.hpp"

namespace zun::vorant {

namespace {

// Turns the size of a formula into the numbers that steer the sparse search. The result of
// sparse_statistics feeds the temperature, sparse_parameters and sparse_search_settings, and the
// last also takes the noise_step_base that sparse_parameters chose. No function here keeps state,
// so equal inputs give equal tuning. Real values become counts through truncate_to_count, which
// turns a not-a-number into 0.
constexpr double default_fuel_budget = 12500000000.0;

// max with the lower bound first, so a not-a-number becomes the lower bound; then min.
double clamp(double x, double lower, double upper) {
  const double low = x > lower ? x : lower;
  return low < upper ? low : upper;
}
// The comparison also sends a not-a-number to lower, where std::max(x, lower) would return it
// unchanged.
double at_least(double x, double lower) {
  return x > lower ? x : lower;
}

// Contains the near_threshold band: a density of 4.185 gets the wide-band noise values but not the
// near-threshold settings.
bool wide_band(double wd) {
  return 4.18 <= wd && wd <= 4.22;
}

} // namespace

std::uint64_t truncate_to_count(double x) {
  if (!(x > 0.0))
    return 0;
  // Casting a double of 2^64 or more to this type is undefined, so the test must precede the cast.
  if (x >= 0x1.0p64)
    return UINT64_MAX;
  return static_cast<std::uint64_t>(x);
}

SparseStatistics sparse_statistics(std::uint64_t num_variables, std::uint64_t num_clauses,
                                   std::uint64_t num_literals) {
  SparseStatistics s;
  s.num_literals = num_literals;
  s.working_density = static_cast<double>(num_clauses) / static_cast<double>(num_variables);
  s.mean_clause_length = static_cast<double>(num_literals) / static_cast<double>(num_clauses);
  s.density_excess = at_least(s.working_density + (-4.18), 0.0);
  s.near_threshold = 4.19 <= s.working_density && s.working_density <= 4.21;
  return s;
}

double first_assignment_floor(std::uint64_t num_variables) {
  const double d = static_cast<double>(num_variables) + (-30000.0);
  // A logistic in n between about 0.003 and 0.01; at 30000 variables it is 0.007 / 2 + 0.003 =
  // 0.0065.
  return 0.007 / (std::exp(d / (-8000.0)) + 1.0) + 0.003;
}

double first_assignment_temperature(const SparseStatistics& statistics) {
  if (statistics.near_threshold)
    return 0.27;
  return 0.35 / (statistics.density_excess * 12.0 + 1.0);
}

std::uint64_t sparse_adapt_interval(std::uint64_t num_variables, double wd) {
  const double n = static_cast<double>(num_variables);
  const double t = clamp((n + (-25000.0)) / 35000.0, 0.0, 1.0);
  const double scale = t * (-30.0) + 60.0;
  const double lower = t * (-10.0) + 25.0;
  const double boost = 1.0 / (std::exp((wd + (-4.0)) * (-2.0)) + 1.0) * 0.2 + 1.0;
  const double l = at_least(std::log(wd / 3.0), 0.0) + 1.0;
  // The scaled value exceeds lower for any real density, so lower takes effect only for a
  // not-a-number; either way the interval is at least 15. With 25000 variables and density 4.2, 60
  // * 1.12 * 1.336 is about 89.8, giving 89.
  return truncate_to_count(at_least(l * (scale * boost), lower));
}

std::uint64_t sparse_perturb_base(std::uint64_t num_variables, double wd) {
  if (wd >= 4.195)
    return 4;
  const double n = static_cast<double>(num_variables);
  const double logistic = 1.0 / (std::exp((n + (-30000.0)) / (-7000.0)) + 1.0);
  // 1 below 30000 variables, 2 from there, and 3 once the exponential is too small to change the
  // sum from 1.0.
  return truncate_to_count(2.0 * logistic) + 1;
}

std::uint64_t sparse_stagnation_limit(double wd, bool near_threshold) {
  if (near_threshold)
    return 2;
  const double g = std::min(wd / 5.0, 1.0);
  // Density 2.5 gives 0.5 + 0.5 + 2 = 3, while 3.0 gives 0.8, truncated to 0, and so 2.
  return truncate_to_count((1.0 - g) + (1.0 - g)) + 2;
}

std::uint64_t sparse_max_flips(std::uint64_t num_variables, double wd, double mean_clause_length,
                               double fuel_budget) {
  const double n = static_cast<double>(num_variables);
  const double q = wd * std::sqrt(mean_clause_length);
  const double size_factor = 1.0 + 0.5 * (1.0 / (std::exp((n + (-25000.0)) / (-8000.0)) + 1.0));
  const double flip_cost = (q + 200.0) / size_factor;
  if (!(flip_cost > 0.0))
    return 0;
  const double setup_fuel = size_factor * (std::sqrt(n) * (q * 100.0 + 2000.0));
  // A budget below the setup cost gives 0 flips. With 25000 variables, density 4.2 and mean length
  // 3, a flip costs about 165.8 and the setup about 539000, so the default budget allows about
  // 75.4 million flips.
  return truncate_to_count(at_least(fuel_budget - setup_fuel, 0.0) / flip_cost);
}

double sparse_fuel_budget(const OptionalHyperparameters& hyperparameters) {
  HyperparameterLookup found = lookup_hyperparameter(hyperparameters, "max_fuel_low");
  if (!found.present)
    found = lookup_hyperparameter(hyperparameters, "max_fuel");
  return found.number.value_or(default_fuel_budget);
}

SparseParameters sparse_parameters(std::uint64_t num_variables, const SparseStatistics& statistics,
                                   double fuel_budget) {
  const double wd = statistics.working_density;
  const double g = std::min(wd / 5.0, 1.0);
  SparseParameters p;
  p.adapt_interval = sparse_adapt_interval(num_variables, wd);
  p.base_noise = g * 0.1 + 0.45;
  p.noise_smoothing = wide_band(wd) ? 0.75 : 0.8;
  p.noise_step_base = wide_band(wd) ? 0.04 : 0.03;
  p.perturb_base = sparse_perturb_base(num_variables, wd);
  p.stagnation_limit = sparse_stagnation_limit(wd, statistics.near_threshold);
  p.max_flips = sparse_max_flips(num_variables, wd, statistics.mean_clause_length, fuel_budget);
  return p;
}

SearchSettings sparse_search_settings(const SparseStatistics& statistics, double noise_step_base) {
  const double wd = statistics.working_density;
  const double x = std::min(wd / 3.0, 1.0);
  SearchSettings s;
  s.improve_threshold = statistics.near_threshold ? 0.06 * x + 0.16 : 0.05 * x + 0.15;
  // near_threshold is tested first, so density 4.192 gets 10 although it is below 4.195.
  s.break_shift = statistics.near_threshold ? 10 : (wd >= 4.195 ? 9 : 8);
  s.noise_step = noise_step_base * (statistics.density_excess * 10.0 + 1.0);
  s.three_way_pick = wd >= 4.195;
  return s;
}

} // namespace zun::vorant
