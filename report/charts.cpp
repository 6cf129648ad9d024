#include "report/charts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace zun::report {

namespace {

std::string seconds_note(double seconds) {
  return format_number(seconds) + " s";
}

// A run's time in the scatter: its wall time when decided, else the border.
double scatter_time(const Run& run, double border) {
  return run.decided() ? run.record->wall_seconds : border;
}

std::string scatter_note(const Run& run) {
  return std::string(column_title(run.column)) + " in " + seconds_note(run.record->wall_seconds);
}

} // namespace

std::vector<FamilyGroup> family_groups(const RunSet& set) {
  std::vector<FamilyGroup> groups;
  const bool one_each = set.families.size() <= legend_in_plot_limit;
  for (std::size_t f = 0; f < set.families.size(); ++f) {
    const std::string& family = set.families[f];
    std::string name = family;
    if (!one_each)
      name = family.rfind("generated ", 0) == 0 ? "generated" : family.substr(0, family.find('/'));
    if (groups.empty() || groups.back().name != name)
      groups.push_back({name, {}});
    groups.back().families.push_back(f);
  }
  // Families sort by their text, so one folder's families are next to one another, except that
  // "generated n = ..." can fall between folders "g..." and "h...": merge equal names.
  for (std::size_t i = 0; i < groups.size(); ++i)
    for (std::size_t j = i + 1; j < groups.size();)
      if (groups[j].name == groups[i].name) {
        groups[i].families.insert(groups[i].families.end(), groups[j].families.begin(),
                                  groups[j].families.end());
        groups.erase(groups.begin() + std::ptrdiff_t(j));
      } else {
        ++j;
      }
  if (groups.size() > 1) {
    FamilyGroup all{"all families", {}};
    for (std::size_t f = 0; f < set.families.size(); ++f)
      all.families.push_back(f);
    groups.insert(groups.begin(), std::move(all));
  }
  return groups;
}

Chart cactus_chart(const RunSet& set, const FamilyGroup& group) {
  Chart chart{"Runs decided against wall time: " + group.name,
              {"runs solved or proved unsatisfiable", Axis::linear, std::nullopt, std::nullopt},
              {"wall time (s)", Axis::log_when_spread, std::nullopt, std::nullopt},
              {},
              false,
              ""};
  std::vector<bool> in_group(set.families.size(), false);
  for (std::size_t f : group.families)
    in_group[f] = true;
  std::vector<std::vector<double>> times(set.configurations.size());
  std::vector<std::uint64_t> runs(set.configurations.size(), 0);
  for (const Run& run : set.runs)
    if (in_group[run.family]) {
      ++runs[run.configuration];
      if (run.decided())
        times[run.configuration].push_back(run.record->wall_seconds);
    }
  for (std::size_t c = 0; c < set.configurations.size(); ++c) {
    if (runs[c] == 0)
      continue;
    std::sort(times[c].begin(), times[c].end());
    const std::string& label = set.configurations[c].label;
    Series series{label + " (" + std::to_string(times[c].size()) + " of " +
                      std::to_string(runs[c]) + ")",
                  {},
                  {},
                  true};
    for (std::size_t k = 0; k < times[c].size(); ++k) {
      series.points.emplace_back(double(k + 1), times[c][k]);
      series.notes.push_back(label + ": " + std::to_string(k + 1) + " decided within " +
                             seconds_note(times[c][k]));
    }
    chart.series.push_back(std::move(series));
  }
  return chart;
}

Chart fuel_chart(const RunSet& set) {
  Chart chart{"Runs solved against fuel",
              {"runs solved", Axis::linear, std::nullopt, std::nullopt},
              {"fuel used", Axis::log_when_spread, std::nullopt, std::nullopt},
              {},
              false,
              ""};
  std::vector<std::vector<double>> fuel(set.configurations.size());
  for (const Run& run : set.runs)
    if (run.column == Column::solved && run.record->fuel_used)
      fuel[run.configuration].push_back(double(*run.record->fuel_used));
  for (std::size_t c = 0; c < set.configurations.size(); ++c) {
    if (fuel[c].empty())
      continue;
    std::sort(fuel[c].begin(), fuel[c].end());
    Series series{set.configurations[c].label, {}, {}, true};
    for (std::size_t k = 0; k < fuel[c].size(); ++k) {
      series.points.emplace_back(double(k + 1), fuel[c][k]);
      series.notes.push_back(series.name + ": " + std::to_string(k + 1) + " solved within " +
                             format_number(fuel[c][k]) + " fuel");
    }
    chart.series.push_back(std::move(series));
  }
  return chart;
}

Chart scatter_chart(const RunSet& set, std::size_t a, std::size_t b) {
  const std::string& a_label = set.configurations[a].label;
  const std::string& b_label = set.configurations[b].label;
  Chart chart{"Wall time per case: " + a_label + " against " + b_label,
              {a_label + ": wall time (s)", Axis::logarithmic, std::nullopt, std::nullopt},
              {b_label + ": wall time (s)", Axis::logarithmic, std::nullopt, std::nullopt},
              {},
              true,
              ""};
  // The k-th run of a case by a is paired with the k-th run of that case by b.
  std::map<std::string, std::pair<std::vector<const Run*>, std::vector<const Run*>>> cases;
  for (const Run& run : set.runs) {
    if (run.configuration == a)
      cases[run.case_key].first.push_back(&run);
    else if (run.configuration == b)
      cases[run.case_key].second.push_back(&run);
  }
  std::vector<std::pair<const Run*, const Run*>> pairs;
  for (const auto& [key, runs] : cases)
    for (std::size_t k = 0; k < std::min(runs.first.size(), runs.second.size()); ++k)
      pairs.emplace_back(runs.first[k], runs.second[k]);

  // The border: the largest timeout, else the longest time of any paired run.
  double border = 0, fastest = std::numeric_limits<double>::infinity();
  bool timed = false;
  for (const auto& pair : pairs)
    for (const Run* run : {pair.first, pair.second}) {
      if (run->record->timeout)
        border = std::max(border, *run->record->timeout), timed = true;
      if (run->decided() && run->record->wall_seconds > 0)
        fastest = std::min(fastest, run->record->wall_seconds);
    }
  if (!timed)
    for (const auto& pair : pairs)
      border =
          std::max({border, pair.first->record->wall_seconds, pair.second->record->wall_seconds});
  if (pairs.empty() || !(border > 0) || !std::isfinite(border))
    return chart;
  if (!(fastest < border))
    fastest = border / 10;
  chart.x.low = chart.y.low = fastest;
  chart.x.high = chart.y.high = border;
  chart.note = std::to_string(pairs.size()) + " cases; runs neither solved nor proved " +
               "unsatisfiable are drawn on the border at " +
               (timed ? "the timeout, " : "the longest time, ") + seconds_note(border);

  Series both{"both decided", {}, {}, false}, only_a{a_label + " only", {}, {}, false};
  Series only_b{b_label + " only", {}, {}, false}, neither{"neither", {}, {}, false};
  for (const auto& [run_a, run_b] : pairs) {
    Series& series = run_a->decided() ? (run_b->decided() ? both : only_a)
                                      : (run_b->decided() ? only_b : neither);
    series.points.emplace_back(std::min(scatter_time(*run_a, border), border),
                               std::min(scatter_time(*run_b, border), border));
    series.notes.push_back(
        run_a->instance + (run_a->record->seed.empty() ? "" : ", seed " + run_a->record->seed) +
        ": " + a_label + " " + scatter_note(*run_a) + "; " + b_label + " " + scatter_note(*run_b));
  }
  for (Series* series : {&both, &only_a, &only_b, &neither})
    if (!series->points.empty())
      chart.series.push_back(std::move(*series));
  return chart;
}

Chart phase_transition_chart(const RunSet& set) {
  Chart chart{"Solve rate against clauses per variable",
              {"clauses per variable", Axis::linear, std::nullopt, std::nullopt},
              {"solve rate", Axis::linear, 0.0, 1.0},
              {},
              false,
              ""};
  // (configuration, size) -> density -> (solved, runs)
  std::map<std::pair<std::size_t, std::uint64_t>,
           std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>>>
      curves;
  for (const Run& run : set.runs)
    if (run.record->generated()) {
      auto& counts = curves[{run.configuration, run.record->num_variables}]
                           [run.record->clauses_per_thousand_variables];
      counts.first += run.column == Column::solved;
      ++counts.second;
    }
  const bool one_configuration = set.configurations.size() == 1;
  for (const auto& [key, densities] : curves) {
    const std::string size = "n = " + std::to_string(key.second);
    const std::string name =
        one_configuration ? size : set.configurations[key.first].label + ", " + size;
    Series series{name, {}, {}, true};
    for (const auto& [density, counts] : densities) {
      const double x = density / 1000.0;
      series.points.emplace_back(x, double(counts.first) / double(counts.second));
      series.notes.push_back(name + ", " + format_number(x) +
                             " clauses per variable: " + std::to_string(counts.first) + " of " +
                             std::to_string(counts.second) + " solved");
    }
    chart.series.push_back(std::move(series));
  }
  return chart;
}

} // namespace zun::report
