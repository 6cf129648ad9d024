// The charts of a report, built from its runs: cactus plots (one per family group, a line per
// configuration), a scatter of two configurations' times per case, the solve rate against the
// density of generated instances, and runs solved against fuel.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/run_set.hpp"
#include "report/svg.hpp"

namespace zun::report {

// The families each cactus plot covers, and its name. Up to legend_in_plot_limit families get
// a plot each; more are grouped by their first folder. With more than one group, a first plot
// covers every run.
struct FamilyGroup {
  std::string name;
  std::vector<std::size_t> families; // indices into RunSet::families
};
std::vector<FamilyGroup> family_groups(const RunSet& set);

// Runs solved or proved unsatisfiable against wall time: the k-th point of a configuration is
// its k-th fastest decided run in the group.
Chart cactus_chart(const RunSet& set, const FamilyGroup& group);

// Runs solved against fuel used, per configuration that reports fuel; no series when none does.
Chart fuel_chart(const RunSet& set);

// Configuration a's wall time (x) against b's (y) per case both ran, log-log with the diagonal;
// a run neither solved nor proved unsatisfiable sits on the border (at the timeout).
Chart scatter_chart(const RunSet& set, std::size_t a, std::size_t b);

// Solve rate against clauses per variable for the generated instances, a line per size and
// configuration; no series when there are none.
Chart phase_transition_chart(const RunSet& set);

} // namespace zun::report
