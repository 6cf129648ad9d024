#include "report/instances.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace zun::report {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

double SeedRuns::percentile_seconds(unsigned percent) const {
  const std::size_t n = runs();
  if (n == 0)
    return infinity;
  // Nearest rank: ceil(p n / 100), counted from 1 (the summary's rule).
  const std::size_t rank = std::max<std::size_t>(1, (std::size_t(percent) * n + 99) / 100);
  return rank <= decided_seconds.size() ? double(decided_seconds[rank - 1]) : infinity;
}

bool SeedRuns::decided_by_median() const {
  return std::isfinite(median_seconds());
}

double SeedRuns::fastest_seconds() const {
  return decided_seconds.empty() ? infinity : double(decided_seconds.front());
}

double SeedRuns::slowest_seconds() const {
  return !undecided_seconds.empty() || decided_seconds.empty() ? infinity
                                                               : double(decided_seconds.back());
}

InstanceSet group_instances(const RunSet& set) {
  InstanceSet out;
  const auto order = [](const std::pair<std::size_t, std::string>& a,
                        const std::pair<std::size_t, std::string>& b) {
    return a.first != b.first ? a.first < b.first : natural_less(a.second, b.second);
  };
  std::map<std::pair<std::size_t, std::string>, std::size_t, decltype(order)> index(order);
  const std::size_t configurations = set.configurations.size();
  std::vector<double> timeouts(configurations, 0);
  std::vector<bool> timed(configurations, true), ran(configurations, false);
  for (const Run& run : set.runs) {
    index.try_emplace({run.family, set.instance_of(run)}, 0);
    ran[run.configuration] = true;
    if (const std::optional<double> limit = set.timeout_of(run))
      timeouts[run.configuration] = std::max(timeouts[run.configuration], *limit);
    else
      timed[run.configuration] = false;
  }
  bool every_timed = !set.runs.empty();
  double timeout = 0;
  for (std::size_t c = 0; c < configurations; ++c) {
    const bool known = ran[c] && timed[c] && timeouts[c] > 0;
    out.configuration_timeouts.push_back(known ? std::optional(timeouts[c]) : std::nullopt);
    if (ran[c])
      every_timed = every_timed && known, timeout = std::max(timeout, timeouts[c]);
  }
  out.instances.resize(index.size());
  std::size_t next = 0;
  for (auto& [key, slot] : index) {
    slot = next;
    InstanceRuns& instance = out.instances[next++];
    instance.family = key.first;
    instance.instance = key.second;
    instance.by_configuration.resize(set.configurations.size());
  }
  for (const Run& run : set.runs) {
    InstanceRuns& instance = out.instances[index.at({run.family, set.instance_of(run)})];
    SeedRuns& seeds = instance.by_configuration[run.configuration];
    (run.decided() ? seeds.decided_seconds : seeds.undecided_seconds)
        .push_back(float(run.wall_seconds));
    if (run.has_fuel_used)
      (run.column == Column::solved ? seeds.solved_fuel : seeds.unsolved_fuel)
          .push_back(float(run.fuel_used));
    seeds.only_column = run.column;
    instance.satisfiable = instance.satisfiable || run.column == Column::solved;
  }
  for (InstanceRuns& instance : out.instances)
    for (SeedRuns& seeds : instance.by_configuration)
      for (auto* values : {&seeds.decided_seconds, &seeds.undecided_seconds, &seeds.solved_fuel,
                           &seeds.unsolved_fuel})
        std::sort(values->begin(), values->end());
  if (every_timed)
    out.timeout = timeout;
  return out;
}

double par2_seconds(const SeedRuns& runs, double timeout) {
  return runs.decided_by_median() ? runs.median_seconds() : 2 * timeout;
}

} // namespace zun::report
