// The runs of a report per instance: for each instance and configuration what its seeds did, kept
// as a few floats a run (the times and fuel of the decided runs and the censoring points of the
// others), so that analyses across seeds (cactus plots of instances, the virtual best solver,
// unique solves, run-time distributions) need no records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/run_set.hpp"

namespace zun::report {

// A configuration's runs on one instance (its seeds): four sorted lists of values, one after
// another in the InstanceSet's pool, and where each starts (24 bytes, not four vectors).
struct SeedRuns {
  const float* values = nullptr;         // the lists, in the order of the accessors below
  std::uint32_t starts[4] = {};          // where each list starts among them
  std::uint32_t size = 0;                // the values of all four
  Column only_column = Column::unsolved; // of the last run: the column when there is one run

  // Wall time of each decided run; of every other run where it was cut off; fuel used by each
  // solved run that reports it; of every other run that reports fuel. Each sorted.
  std::span<const float> decided_seconds() const { return list(0); }
  std::span<const float> undecided_seconds() const { return list(1); }
  std::span<const float> solved_fuel() const { return list(2); }
  std::span<const float> unsolved_fuel() const { return list(3); }

  std::size_t runs() const { return starts[2]; }
  std::size_t decided() const { return starts[1]; }
  // The p-th percentile (nearest rank) of the runs' times, an undecided run counting as slower
  // than every decided one: infinity when it falls on an undecided run.
  double percentile_seconds(unsigned percent) const;
  // The median (the lower middle run): finite when at least half the seeds decided.
  double median_seconds() const { return percentile_seconds(50); }
  bool decided_by_median() const;
  double fastest_seconds() const; // infinity when none decided
  double slowest_seconds() const; // infinity when one did not

private:
  std::span<const float> list(unsigned k) const {
    return {values + starts[k], (k < 3 ? starts[k + 1] : size) - starts[k]};
  }
};

struct InstanceRuns {
  std::uint32_t family = 0;                   // into RunSet::families
  bool satisfiable = false;                   // some run of it found a verified model
  std::string_view instance;                  // as Run::instance, held by the RunSet
  std::span<const SeedRuns> by_configuration; // one per configuration; runs() == 0 where none ran
};

// Held where it is made: its instances' spans point into its own pools (a move keeps them).
struct InstanceSet {
  std::vector<InstanceRuns> instances; // by family, then instance in natural order
  // The largest timeout of the runs, when every run had one: the limit of every time axis.
  std::optional<double> timeout;
  // Each configuration's largest timeout, when every run of it had one: its PAR-2 penalty.
  std::vector<std::optional<double>> configuration_timeouts;
  std::vector<SeedRuns> seed_runs; // by instance, then configuration
  std::vector<float> values;       // of every SeedRuns
};

InstanceSet group_instances(const RunSet& set);

// An instance's PAR-2 score for one configuration: its median time when decided by the median,
// else twice the timeout.
double par2_seconds(const SeedRuns& runs, double timeout);

} // namespace zun::report
