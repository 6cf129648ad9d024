/*
 * Turns grouped runs and instances into Chart values: axes, limits, and series of points with
 * their tooltips. The cactus and scatter charts read the InstanceSet, where a configuration's
 * seeds are already pooled per instance; the other three count single runs straight from the
 * RunSet. Values are collected per configuration, then sorted or tallied into points, so a
 * configuration's number must be a valid index into set.configurations. Colours use that same
 * index rather than the series' position, so skipping a configuration without data shifts nobody
 * else's colour. The builders share no state; family_groups comes before cactus_chart, which draws
 * one of its groups.
 */
#include "report/charts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

#include "report/vbs.hpp"

namespace zun::report {

namespace {

std::string seconds_note(double seconds) {
  return format_number(seconds) + " s";
}

// No timeout becomes no limit, so callers can assign the result to a chart's limit without testing
// first.
std::optional<Limit> timeout_limit(std::optional<double> timeout) {
  if (!timeout)
    return std::nullopt;
  return Limit{*timeout, "timeout " + seconds_note(*timeout)};
}

// The first `depth` folders of a family ("generated" for every generated size).
std::string group_name(const std::string& family, unsigned depth) {
  // rfind from position 0 can match only at the start, so this is a prefix test that does not
  // search the rest of the text.
  if (family.rfind("generated ", 0) == 0)
    return "generated";
  // Each pass moves end to the next slash. With depth 2, "a/b/c" gives end = 1, then 3, hence
  // "a/b". Only the first pass searches from 0 itself: a family that begins with a slash leaves
  // end at 0, and the second pass must still step past it.
  std::size_t end = 0;
  for (unsigned k = 0; k < depth && end != std::string::npos; ++k)
    end = family.find('/', end == 0 && k == 0 ? 0 : end + 1);
  // A family with fewer folders than asked for runs out of slashes and keeps its full text as the
  // group name.
  return end == std::string::npos ? family : family.substr(0, end);
}

// The k-th lowest of values that are finite, as points (k, value) from k = 1.
std::vector<std::pair<double, double>> cactus_points(std::vector<double> values) {
  // Sorting puts infinite values last, so the loop below can stop at the first one; what is left
  // out is the undecided part. Callers compare the number of points with the number of values to
  // write "x of y".
  std::sort(values.begin(), values.end());
  std::vector<std::pair<double, double>> points;
  for (std::size_t k = 0; k < values.size() && std::isfinite(values[k]); ++k)
    points.emplace_back(double(k + 1), values[k]);
  return points;
}

// A closed outline between two cactus lines: along the first, back along the second.
std::vector<std::pair<double, double>>
band_between(std::vector<std::pair<double, double>> low,
             const std::vector<std::pair<double, double>>& high) {
  // With either line empty there is nothing to enclose, for instance when no slowest time is
  // finite.
  if (low.empty() || high.empty())
    return {};
  // The second line is appended in reverse so that the outline does not cross itself. The lines
  // may differ in length: low (1, 2), (2, 3) and high (1, 5) give (1, 2), (2, 3), (1, 5).
  low.insert(low.end(), high.rbegin(), high.rend());
  return low;
}

} // namespace

std::vector<FamilyGroup> family_groups(const RunSet& set, std::optional<unsigned> depth) {
  std::vector<FamilyGroup> groups;
  // An explicit depth wins even when there are few families; a plot per family is only the default
  // for a small set.
  const bool one_each = !depth && set.families.size() <= legend_in_plot_limit;
  for (std::size_t f = 0; f < set.families.size(); ++f) {
    const std::string& family = set.families[f];
    const std::string name = one_each ? family : group_name(family, depth.value_or(1));
    // Only the last group is compared here, which is enough for neighbours; equal names further
    // apart are left to the merge below.
    if (groups.empty() || groups.back().name != name)
      groups.push_back({name, {}});
    groups.back().families.push_back(f);
  }
  // Families sort by their text, so one folder's families are next to one another, except that
  // "generated n = ..." can fall between folders "g..." and "h...": merge equal names.
  for (std::size_t i = 0; i < groups.size(); ++i)
    for (std::size_t j = i + 1; j < groups.size();)
      if (groups[j].name == groups[i].name) {
        // The earlier group absorbs the later one, so a merged group keeps the place where its
        // name first appeared.
        groups[i].families.insert(groups[i].families.end(), groups[j].families.begin(),
                                  groups[j].families.end());
        // Erasing moves the next group into position j, so j advances only in the other branch;
        // otherwise that group would go unchecked.
        groups.erase(groups.begin() + std::ptrdiff_t(j));
      } else {
        ++j;
      }
  // Tested after merging, because a single remaining group would make the plot of all families a
  // duplicate of it.
  if (groups.size() > 1) {
    FamilyGroup all{"all families", {}};
    for (std::size_t f = 0; f < set.families.size(); ++f)
      all.families.push_back(f);
    groups.insert(groups.begin(), std::move(all));
  }
  return groups;
}

Chart cactus_chart(const RunSet& set, const InstanceSet& instances, const FamilyGroup& group) {
  Chart chart{"Instances decided against wall time: " + group.name,
              {"instances decided (by the median of their seeds)", Axis::linear, std::nullopt,
               std::nullopt},
              {"wall time (s)", Axis::log_when_spread, std::nullopt, std::nullopt},
              {},
              false,
              ""};
  chart.y_limit = timeout_limit(instances.timeout);
  // A flag per family makes the membership test below a single lookup for each instance.
  std::vector<bool> in_group(set.families.size(), false);
  for (std::size_t f : group.families)
    in_group[f] = true;
  const std::size_t n = set.configurations.size();
  std::vector<std::vector<double>> medians(n), fastest(n), slowest(n);
  std::vector<double> best;
  std::vector<std::size_t> seeds(n, 0); // the most of any instance, per configuration
  for (const InstanceRuns& instance : instances.instances) {
    if (!in_group[instance.family])
      continue;
    for (std::size_t c = 0; c < n; ++c) {
      const SeedRuns& runs = instance.by_configuration[c];
      // An instance this configuration never ran is left out of its total as well, so the "of"
      // figure in the legend counts only what it attempted.
      if (runs.runs() == 0)
        continue;
      seeds[c] = std::max(seeds[c], runs.runs());
      // Undecided medians are stored too: cactus_points drops the non-finite ones, while the size
      // of this vector remains the total shown in the legend.
      medians[c].push_back(runs.median_seconds());
      fastest[c].push_back(runs.fastest_seconds());
      slowest[c].push_back(runs.slowest_seconds());
    }
    // Added once for each instance of the group, whichever configurations ran it, so the virtual
    // best solver's total can exceed a single configuration's.
    best.push_back(virtual_best_seconds(instance));
  }
  for (std::size_t c = 0; c < n; ++c) {
    if (medians[c].empty())
      continue;
    const std::string& label = set.configurations[c].label;
    Series series{label, cactus_points(medians[c]), {}, true};
    // The counts go into the series name only; the tooltip below uses the plain label.
    series.name += " (" + std::to_string(series.points.size()) + " of " +
                   std::to_string(medians[c].size()) + ")";
    series.colour = std::string(series_colour(c));
    series.dash = std::string(series_dash(c).empty() ? "none" : series_dash(c));
    // Although label is a reference, capturing it by value copies the string, so the tooltip does
    // not depend on the RunSet staying alive.
    series.note_of = [label](std::size_t, const std::pair<double, double>& point) {
      return label + ": " + format_number(point.first) + " instances decided within " +
             seconds_note(point.second) + " (median of their seeds)";
    };
    // With one seed per instance there is no spread to show. Each edge is sorted on its own, so
    // the band at k need not come from the same instance as the median line at k.
    if (seeds[c] > 1)
      series.band = band_between(cactus_points(fastest[c]), cactus_points(slowest[c]));
    chart.series.push_back(std::move(series));
  }
  // With one configuration there is no choice of solver, so this line is left out.
  if (n > 1 && !best.empty()) {
    Series series{"virtual best solver", cactus_points(best), {}, true};
    series.name +=
        " (" + std::to_string(series.points.size()) + " of " + std::to_string(best.size()) + ")";
    series.colour = std::string(neutral_dark);
    series.dash = "2 3";
    series.note_of = [](std::size_t, const std::pair<double, double>& point) {
      return "virtual best solver: " + format_number(point.first) + " instances decided within " +
             seconds_note(point.second);
    };
    chart.series.push_back(std::move(series));
  }
  if (*std::max_element(seeds.begin(), seeds.end()) > 1)
    chart.note = "An instance counts when the median of its seeds is decided (at least half of "
                 "them); the band spans the fastest to the slowest seed.";
  return chart;
}

Chart runtime_cdf_chart(const RunSet& set, std::optional<double> timeout) {
  Chart chart{"Runs decided within a time: every run",
              {"wall time (s)", Axis::logarithmic, std::nullopt, std::nullopt},
              {"share of runs decided", Axis::linear, 0.0, 1.0},
              {},
              false,
              ""};
  chart.x_limit = timeout_limit(timeout);
  // The times are kept as float, so points and tooltips carry about seven significant digits.
  std::vector<std::vector<float>> times(set.configurations.size());
  std::vector<std::size_t> runs(set.configurations.size(), 0);
  for (const Run& run : set.runs) {
    ++runs[run.configuration];
    // A run decided in no measurable time counts too; the chart says it cannot draw it.
    if (run.decided())
      times[run.configuration].push_back(float(run.wall_seconds));
  }
  for (std::size_t c = 0; c < set.configurations.size(); ++c) {
    // Only a configuration without runs is skipped. One that ran but decided nothing still gets a
    // series, without points and named "(0 of N)", so its failure shows in the legend.
    if (runs[c] == 0)
      continue;
    std::sort(times[c].begin(), times[c].end());
    const std::string& label = set.configurations[c].label;
    Series series{label + " (" + std::to_string(times[c].size()) + " of " +
                      std::to_string(runs[c]) + ")",
                  {},
                  {},
                  true};
    series.colour = std::string(series_colour(c));
    series.dash = std::string(series_dash(c).empty() ? "none" : series_dash(c));
    series.points.reserve(times[c].size());
    // The divisor is the number of runs, not of decided ones, so the curve levels off at the
    // decided share: 3 decided of 4 gives 0.25, 0.5, 0.75.
    for (std::size_t k = 0; k < times[c].size(); ++k)
      series.points.emplace_back(times[c][k], double(k + 1) / double(runs[c]));
    series.note_of = [label](std::size_t, const std::pair<double, double>& point) {
      return label + ": " + format_number(100 * point.second) + " % decided within " +
             seconds_note(point.first);
    };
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
  // Narrower than the time charts: a run counts only if its column is solved and it reported fuel,
  // so other decided runs do not appear.
  std::vector<std::vector<double>> fuel(set.configurations.size());
  for (const Run& run : set.runs)
    if (run.column == Column::solved && run.has_fuel_used)
      fuel[run.configuration].push_back(double(run.fuel_used));
  for (std::size_t c = 0; c < set.configurations.size(); ++c) {
    if (fuel[c].empty())
      continue;
    std::sort(fuel[c].begin(), fuel[c].end());
    Series series{set.configurations[c].label, {}, {}, true};
    series.colour = std::string(series_colour(c));
    series.dash = std::string(series_dash(c).empty() ? "none" : series_dash(c));
    series.points.reserve(fuel[c].size());
    for (std::size_t k = 0; k < fuel[c].size(); ++k)
      series.points.emplace_back(double(k + 1), fuel[c][k]);
    // k is the point's index from 0, hence k + 1 runs solved.
    series.note_of = [name = series.name](std::size_t k, const std::pair<double, double>& point) {
      return name + ": " + std::to_string(k + 1) + " solved within " + format_number(point.second) +
             " fuel";
    };
    chart.series.push_back(std::move(series));
  }
  return chart;
}

Chart scatter_chart(const RunSet& set, const InstanceSet& instances, std::size_t a, std::size_t b) {
  const std::string& a_label = set.configurations[a].label;
  const std::string& b_label = set.configurations[b].label;
  Chart chart{"Median wall time per instance: " + a_label + " against " + b_label,
              {a_label + ": wall time (s)", Axis::logarithmic, std::nullopt, std::nullopt},
              {b_label + ": wall time (s)", Axis::logarithmic, std::nullopt, std::nullopt},
              {},
              true,
              ""};
  chart.square = true;
  std::vector<const InstanceRuns*> pairs;
  for (const InstanceRuns& instance : instances.instances)
    if (instance.by_configuration[a].runs() > 0 && instance.by_configuration[b].runs() > 0)
      pairs.push_back(&instance);

  // The border: the timeout, else the longest time of any run of the pairs.
  double border = instances.timeout.value_or(0);
  // Stays infinite if no pair has a positive decided median; the check against the border below
  // then replaces it.
  double fastest = std::numeric_limits<double>::infinity();
  for (const InstanceRuns* instance : pairs)
    for (std::size_t c : {a, b}) {
      // Without a timeout, the last value of each span is taken as its longest, which relies on
      // the spans being in ascending order. Undecided runs count as well, as they may have lasted
      // longest.
      const SeedRuns& runs = instance->by_configuration[c];
      if (!instances.timeout)
        for (const std::span<const float> values :
             {runs.decided_seconds(), runs.undecided_seconds()})
          if (!values.empty())
            border = std::max(border, double(values.back()));
      // Zero is excluded because the low end of a logarithmic axis must be positive.
      if (runs.decided_by_median() && runs.median_seconds() > 0)
        fastest = std::min(fastest, runs.median_seconds());
    }
  // A logarithmic axis needs a positive, finite end. Otherwise the chart is returned with its
  // titles but no series, limits or note.
  if (pairs.empty() || !(border > 0) || !std::isfinite(border))
    return chart;
  // Nothing decided, or nothing faster than the border, would leave an empty range, so the axes
  // span one decade: a 300 s timeout gives 30 to 300.
  if (!(fastest < border))
    fastest = border / 10;
  // Both axes get the same range, so equal times fall on the diagonal.
  chart.x.low = chart.y.low = fastest;
  chart.x.high = chart.y.high = border;
  const std::string border_label =
      (instances.timeout ? "timeout " : "longest run ") + seconds_note(border);
  chart.x_limit = chart.y_limit = Limit{border, border_label};
  chart.note = std::to_string(pairs.size()) +
               " instances; one not decided by the median of its seeds sits on the border (" +
               border_label + ")";

  Series both{"both decided", {}, {}, false}, only_a{a_label + " only", {}, {}, false};
  Series only_b{b_label + " only", {}, {}, false}, neither{"neither", {}, {}, false};
  both.colour = std::string(neutral_mid);
  neither.colour = std::string(neutral_light);
  only_a.colour = std::string(series_colour(a));
  only_b.colour = std::string(series_colour(b));
  // The border also caps decided medians, so one slightly over the timeout stays inside the plot.
  const auto time_of = [border](const SeedRuns& runs) {
    return runs.decided_by_median() ? std::min(runs.median_seconds(), border) : border;
  };
  const auto note_of = [](const SeedRuns& runs) {
    return std::to_string(runs.decided()) + "/" + std::to_string(runs.runs()) +
           " decided, median " +
           (runs.decided_by_median() ? seconds_note(runs.median_seconds()) : "undecided");
  };
  // Each series' instances, in the order of its points, for the tooltips drawn.
  std::vector<const InstanceRuns*> of_both, of_a, of_b, of_neither;
  for (const InstanceRuns* instance : pairs) {
    const SeedRuns& run_a = instance->by_configuration[a];
    const SeedRuns& run_b = instance->by_configuration[b];
    const bool decided_a = run_a.decided_by_median(), decided_b = run_b.decided_by_median();
    // Both selections must branch alike: the k-th pointer in of has to belong to the k-th point of
    // series, since the tooltip looks it up by that index.
    Series& series = decided_a ? (decided_b ? both : only_a) : (decided_b ? only_b : neither);
    auto& of = decided_a ? (decided_b ? of_both : of_a) : (decided_b ? of_b : of_neither);
    series.points.emplace_back(time_of(run_a), time_of(run_b));
    of.push_back(instance);
  }
  const std::pair<Series*, std::vector<const InstanceRuns*>*> kinds[] = {
      {&both, &of_both}, {&only_a, &of_a}, {&only_b, &of_b}, {&neither, &of_neither}};
  // The order of kinds is the order in which the series are added; kinds without points are left
  // out.
  for (const auto& [series, of] : kinds) {
    if (series->points.empty())
      continue;
    // Here instances names the series' own list of pointers, moved into the closure and hiding the
    // function's parameter. The list is owned, but the InstanceRuns it points to are not.
    series->note_of = [a, b, a_label, b_label, note_of, instances = std::move(*of)](
                          std::size_t k, const std::pair<double, double>&) {
      const InstanceRuns& instance = *instances[k];
      return std::string(instance.instance) + ": " + a_label + " " +
             note_of(instance.by_configuration[a]) + "; " + b_label + " " +
             note_of(instance.by_configuration[b]);
    };
    chart.series.push_back(std::move(*series));
  }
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
    if (run.generated) {
      // A new entry starts at (0, 0) and is counted at once, so the number of runs is at least 1
      // wherever the rate is divided by it.
      auto& counts =
          curves[{run.configuration, run.num_variables}][run.clauses_per_thousand_variables];
      counts.first += run.column == Column::solved;
      ++counts.second;
    }
  const bool one_configuration = set.configurations.size() == 1;
  // A configuration's colour, and a dash pattern per size.
  std::map<std::uint64_t, std::size_t> size_rank;
  // Ranks follow first appearance, with configurations in order and sizes ascending within each;
  // emplace leaves a known size alone. Sizes 100 and 200 in the first configuration and 50 and 100
  // in the second give 100 → 0, 200 → 1, 50 → 2.
  for (const auto& [key, densities] : curves)
    size_rank.emplace(key.second, size_rank.size());
  constexpr const char* size_dashes[] = {"none", "6 3", "2 3", "8 3 2 3"};
  for (const auto& [key, densities] : curves) {
    const std::string size = "n = " + std::to_string(key.second);
    const std::string name =
        one_configuration ? size : set.configurations[key.first].label + ", " + size;
    Series series{name, {}, {}, true};
    // With one configuration the sizes take the palette's colours; with more, each keeps its
    // configuration's and the sizes are told apart by their dashes.
    series.colour =
        std::string(series_colour(one_configuration ? size_rank[key.second] : key.first));
    // There are four patterns, so a fifth size reuses the first one's dash.
    series.dash =
        one_configuration ? "none" : size_dashes[size_rank[key.second] % std::size(size_dashes)];
    for (const auto& [density, counts] : densities) {
      // The key is an integer count per thousand variables, which groups equal densities exactly;
      // 4260 is drawn at 4.26.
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
