// Run-time distributions: for an instance run on many seeds, the empirical distribution of the
// time (or fuel) a configuration takes to decide it, with runs that ended undecided censored at
// the point where they stopped, and the exponential distribution fitted to it by maximum
// likelihood under that censoring: its median and the Kolmogorov-Smirnov distance between the
// two over the range where every run is observed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/instances.hpp"
#include "report/svg.hpp"

namespace zun::report {

// Seeds an instance needs for its run-time distribution to be drawn and fitted.
constexpr std::size_t min_distribution_seeds = 10;

struct ExponentialFit {
  double rate = 0;        // lambda of 1 - exp(-lambda t)
  double median = 0;      // ln 2 / lambda
  double ks_distance = 0; // sup |F_n(t) - F(t)| for t up to the first censoring point
  std::size_t observed = 0, censored = 0;
};

// The fit of observed values (sorted, non-negative) and censored ones (sorted: each run stopped
// there undecided): lambda = observed / (sum of every value). Nothing without an observed value
// or with a total of 0.
std::optional<ExponentialFit> fit_exponential(std::span<const float> observed,
                                              std::span<const float> censored);

// The charts of an instance's distributions, one series of steps per configuration with at
// least min_distribution_seeds runs and its fitted curve dashed in the same colour; of time
// (fuel false, with the timeout marked) or of fuel. No series when none qualifies.
Chart distribution_chart(const RunSet& set, const InstanceRuns& instance, bool fuel,
                         std::optional<double> timeout);

// The instances whose distributions the page draws: per family, the one with the highest fitted
// median of the first configuration that qualifies, for up to `limit` families.
std::vector<const InstanceRuns*> drawn_distributions(const InstanceSet& instances,
                                                     std::size_t limit);

// A table per family of the fitted medians (time and fuel) and distances of every instance and
// configuration with enough seeds (at most max_rows rows in all); empty when none has.
std::string distribution_tables(const RunSet& set, const InstanceSet& instances,
                                std::size_t max_rows);

} // namespace zun::report
