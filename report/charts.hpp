// The charts of a report, built from its runs and instances: cactus plots of instances (one per
// family group, a line per configuration and the virtual best solver), the distribution of run
// times over all runs, a scatter of two configurations' times per instance, the solve rate
// against the density of generated instances, and runs solved against fuel. A configuration has
// the same colour in every chart: that of its number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/instances.hpp"
#include "report/run_set.hpp"
#include "report/svg.hpp"

namespace zun::report {

// The families each cactus plot covers, and its name. With depth K, families are grouped by
// their first K folders; without, up to legend_in_plot_limit families get a plot each and more
// are grouped by their first folder. With more than one group, a first plot covers every run.
struct FamilyGroup {
  std::string name;
  std::vector<std::size_t> families; // indices into RunSet::families
};
std::vector<FamilyGroup> family_groups(const RunSet& set, std::optional<unsigned> depth);

// Instances decided against wall time: the k-th point of a configuration is the k-th lowest
// median over its seeds among the instances of the group it decided by the median, in a band
// from the fastest to the slowest of its seeds; a line for the virtual best solver, and the
// timeout.
Chart cactus_chart(const RunSet& set, const InstanceSet& instances, const FamilyGroup& group);

// The share of each configuration's runs decided within each time, over all its runs.
Chart runtime_cdf_chart(const RunSet& set, std::optional<double> timeout);

// Runs solved against fuel used, per configuration that reports fuel; no series when none does.
Chart fuel_chart(const RunSet& set);

// Configuration a's median wall time (x) against b's (y) per instance both ran, square and
// log-log with the diagonal; an instance not decided by the median sits on the border, at the
// timeout (labelled) or else the longest time. Its tooltips are made from the instances as the
// chart is drawn: draw it while they are held.
Chart scatter_chart(const RunSet& set, const InstanceSet& instances, std::size_t a, std::size_t b);

// Solve rate against clauses per variable for the generated instances, a line per size and
// configuration; no series when there are none.
Chart phase_transition_chart(const RunSet& set);

} // namespace zun::report
