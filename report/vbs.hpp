// Scores per instance across configurations: each configuration's instances decided (by the
// median of its seeds), the ones no other configuration decided (unique solves) and PAR-2 over
// all instances and over the satisfiable ones, beside the virtual best solver, which takes on
// each instance the best median of any configuration.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/instances.hpp"

namespace zun::report {

struct InstanceScore {
  std::size_t instances = 0;              // instances it ran
  std::size_t decided = 0;                //   decided by the median of its seeds
  std::size_t unique = 0;                 //   of them, decided by no other configuration
  std::size_t satisfiable = 0;            // instances it ran that some run solved
  std::optional<double> par2_seconds;     // mean over its instances; none without a timeout
  std::optional<double> par2_satisfiable; //   over the satisfiable ones alone
};

struct Scores {
  std::vector<InstanceScore> by_configuration;
  InstanceScore virtual_best; // over every instance
};

Scores score_instances(const InstanceSet& instances, std::size_t configurations);

// The virtual best solver's time on an instance: the lowest median of a configuration decided by
// its median; infinity when none was.
double virtual_best_seconds(const InstanceRuns& instance);

// A row per configuration and one for the virtual best solver.
std::string scores_table(const RunSet& set, const Scores& scores);

// The instances decided by one configuration alone, with its median time (at most max_rows of
// them, the rest counted); empty when there are none.
std::string unique_solves_table(const RunSet& set, const InstanceSet& instances,
                                std::size_t max_rows);

} // namespace zun::report
