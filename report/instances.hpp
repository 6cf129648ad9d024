// The runs of a report per instance: for each instance and configuration what its seeds did, kept
// as a few floats a run (the times and fuel of the decided runs and the censoring points of the
// others), so that analyses across seeds (cactus plots of instances, the virtual best solver,
// unique solves, run-time distributions) need no records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/run_set.hpp"

namespace zun::report {

// A configuration's runs on one instance (its seeds).
struct SeedRuns {
  std::vector<float> decided_seconds;    // wall time of each decided run, sorted
  std::vector<float> undecided_seconds;  // of every other run: where it was cut off, sorted
  std::vector<float> solved_fuel;        // fuel used by each solved run that reports it, sorted
  std::vector<float> unsolved_fuel;      // of every other run that reports fuel, sorted
  Column only_column = Column::unsolved; // of the last run: the column when there is one run

  std::size_t runs() const { return decided_seconds.size() + undecided_seconds.size(); }
  std::size_t decided() const { return decided_seconds.size(); }
  // The p-th percentile (nearest rank) of the runs' times, an undecided run counting as slower
  // than every decided one: infinity when it falls on an undecided run.
  double percentile_seconds(unsigned percent) const;
  // The median (the lower middle run): finite when at least half the seeds decided.
  double median_seconds() const { return percentile_seconds(50); }
  bool decided_by_median() const;
  double fastest_seconds() const; // infinity when none decided
  double slowest_seconds() const; // infinity when one did not
};

struct InstanceRuns {
  std::size_t family = 0;                 // into RunSet::families
  std::string instance;                   // as Run::instance
  bool satisfiable = false;               // some run of it found a verified model
  std::vector<SeedRuns> by_configuration; // one per configuration; runs() == 0 where none ran
};

struct InstanceSet {
  std::vector<InstanceRuns> instances; // by family, then instance in natural order
  // The largest timeout of the runs, when every run had one: the limit of every time axis.
  std::optional<double> timeout;
  // Each configuration's largest timeout, when every run of it had one: its PAR-2 penalty.
  std::vector<std::optional<double>> configuration_timeouts;
};

InstanceSet group_instances(const RunSet& set);

// An instance's PAR-2 score for one configuration: its median time when decided by the median,
// else twice the timeout.
double par2_seconds(const SeedRuns& runs, double timeout);

} // namespace zun::report
