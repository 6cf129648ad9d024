/*
 * Fits exponential distributions to the times or fuel of instances run on many seeds and turns
 * them into charts and HTML tables. The values of a configuration come as two sorted lists,
 * observed and censored, and the fit, the drawn steps and the table cells use both. Charts and
 * tables first skip configurations with fewer than min_distribution_seeds runs, then call
 * fit_exponential, whose empty result means that no rate could be computed. The choice of
 * instances to draw ranks them by the same fit on times, and relies on the instances of one family
 * standing next to each other in the set.
 */
#include "report/rtd.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

namespace zun::report {

namespace {

constexpr std::size_t fitted_curve_points = 60;

// The share of runs expected to be decided by t: 0 at t = 0 and 0.5 at the fitted median.
double fitted_cdf(const ExponentialFit& fit, double t) {
  return 1 - std::exp(-fit.rate * t);
}

// Counts runs whether decided or not, so ten undecided runs qualify although no fit comes of them.
bool qualifies(const SeedRuns& runs) {
  return runs.runs() >= min_distribution_seeds;
}

// The values of a distribution: time or fuel.
std::span<const float> observed_of(const SeedRuns& runs, bool fuel) {
  return fuel ? runs.solved_fuel() : runs.decided_seconds();
}
// Must be asked with the same flag as observed_of, or the two lists would mix seconds with fuel.
std::span<const float> censored_of(const SeedRuns& runs, bool fuel) {
  return fuel ? runs.unsolved_fuel() : runs.undecided_seconds();
}

// A path that ends in a separator has an empty file name; the whole text is shown then.
std::string short_name(std::string_view instance) {
  const std::string name = std::filesystem::path(instance).filename().string();
  return name.empty() ? std::string(instance) : name;
}

std::string fit_text(const std::optional<ExponentialFit>& fit, const char* unit) {
  if (!fit)
    return "none decided";
  return format_number(fit->median) + unit + " (D " + format_number(fit->ks_distance) + ")";
}

} // namespace

std::optional<ExponentialFit> fit_exponential(std::span<const float> observed,
                                              std::span<const float> censored) {
  if (observed.empty())
    return std::nullopt;
  // The start value 0.0 makes the sums run in double although the values are floats; an integer 0
  // would cut off the fraction at every step.
  const double total = std::accumulate(observed.begin(), observed.end(), 0.0) +
                       std::accumulate(censored.begin(), censored.end(), 0.0);
  // A total of 0 would make the rate infinite; the negated comparison turns away NaN too.
  if (!(total > 0) || !std::isfinite(total))
    return std::nullopt;
  ExponentialFit fit;
  fit.observed = observed.size();
  fit.censored = censored.size();
  // Censored runs add their time but no event, which lowers the rate: observed 1, 2, 3 and
  // censored 4 give 3 / 10 = 0.3 and a median of 0.693 / 0.3 = 2.31.
  fit.rate = double(observed.size()) / total;
  fit.median = std::log(2.0) / fit.rate;
  // The empirical distribution is known exactly below the first censoring point: there it is
  // the share of all runs observed by t. Its steps are compared on both sides.
  const double n = double(observed.size() + censored.size());
  // The front is the earliest censoring point because the list is sorted. An observation exactly
  // at the horizon still counts as below it.
  const double horizon =
      censored.empty() ? std::numeric_limits<double>::infinity() : double(censored.front());
  std::size_t below = 0;
  // Just before t the empirical share is i / n, just after it (j + 1) / n. For observed 1 and
  // censored 9 the rate is 0.1 and F(1) = 0.095, so the distances are 0.095 to the share 0 and
  // 0.405 to the share 0.5.
  for (std::size_t i = 0; i < observed.size() && observed[i] <= horizon; ++i) {
    const double t = observed[i], f = fitted_cdf(fit, t);
    fit.ks_distance = std::max(fit.ks_distance, std::abs(f - double(i) / n));
    // The step at t ends after every observation equal to t.
    std::size_t j = i;
    while (j + 1 < observed.size() && observed[j + 1] == observed[i])
      ++j;
    fit.ks_distance = std::max(fit.ks_distance, std::abs(f - double(j + 1) / n));
    below = j + 1;
    // Continues after the group of equal values; otherwise the next pass would compare with a
    // share inside one step.
    i = j;
  }
  // Between the last step and the horizon the share stays flat while the fitted curve rises, so
  // the gap at the horizon has to be compared as well.
  if (!censored.empty())
    fit.ks_distance =
        std::max(fit.ks_distance, std::abs(fitted_cdf(fit, horizon) - double(below) / n));
  return fit;
}

Chart distribution_chart(const RunSet& set, const InstanceRuns& instance, bool fuel,
                         std::optional<double> timeout) {
  const std::string what = fuel ? "fuel used" : "wall time (s)";
  Chart chart{std::string(fuel ? "Fuel" : "Time") + " to decide " + short_name(instance.instance) +
                  " (" + set.families[instance.family] + ")",
              {what, Axis::logarithmic, std::nullopt, std::nullopt},
              {"share of runs decided", Axis::linear, 0.0, 1.0},
              {},
              false,
              ""};
  // The limit is in seconds and has no place on a fuel axis.
  if (timeout && !fuel)
    chart.x_limit = Limit{*timeout, "timeout " + format_number(*timeout) + " s"};
  std::string censoring;
  for (std::size_t c = 0; c < instance.by_configuration.size(); ++c) {
    const SeedRuns& runs = instance.by_configuration[c];
    const std::span<const float> observed = observed_of(runs, fuel);
    const std::span<const float> censored = censored_of(runs, fuel);
    // Fuel may be known for fewer runs than time, so n is checked again after the test on all
    // runs.
    const std::size_t n = observed.size() + censored.size();
    if (!qualifies(runs) || n < min_distribution_seeds)
      continue;
    const std::string& label = set.configurations[c].label;
    const std::string colour(series_colour(c));
    Series steps{label + " (" + std::to_string(observed.size()) + " of " + std::to_string(n) + ")",
                 {},
                 {},
                 true};
    steps.colour = colour;
    steps.dash = "none";
    for (std::size_t i = 0; i < observed.size(); ++i) {
      const double v = observed[i];
      // Two points at the same x draw the riser of a step: with n = 10 the third value v gives (v,
      // 0.2) and (v, 0.3). The lists points and notes grow together, hence the empty note for the
      // lower point.
      steps.points.emplace_back(v, double(i) / double(n)), steps.notes.push_back("");
      steps.points.emplace_back(v, double(i + 1) / double(n));
      steps.notes.push_back(label + ": " + std::to_string(i + 1) + " of " + std::to_string(n) +
                            " decided within " + format_number(v) + (fuel ? " fuel" : " s"));
    }
    // Censored runs: the line stays flat to where the last of them stopped.
    if (!censored.empty() && !observed.empty()) {
      steps.points.emplace_back(double(censored.back()), double(observed.size()) / double(n));
      steps.notes.push_back(label + ": " + std::to_string(censored.size()) +
                            " runs undecided, the last stopped at " +
                            format_number(censored.back()) + (fuel ? " fuel" : " s"));
      censoring += (censoring.empty() ? "" : "; ") + label + " " + std::to_string(censored.size()) +
                   " censored";
    }
    const auto fit = fit_exponential(observed, censored);
    // Without an observed value there is neither a step nor a fit, and the configuration is left
    // off the chart. Steps without a fit are still drawn, for example when the values add up to 0.
    if (steps.points.empty())
      continue;
    chart.series.push_back(std::move(steps));
    if (!fit)
      continue;
    Series curve{label + " fit: median " + format_number(fit->median) + (fuel ? "" : " s") +
                     ", D " + format_number(std::round(fit->ks_distance * 100) / 100),
                 {},
                 {},
                 true};
    curve.markers = false;
    curve.colour = colour;
    curve.dash = "6 3";
    // The points are spaced by equal ratios on a logarithmic axis, so the start must be above 0: a
    // smallest value of 0 falls back to a hundredth of the median.
    const double low = std::max(double(observed.front()) / 2, fit->median / 100);
    const double high =
        std::max(double(observed.back()), censored.empty() ? 0.0 : double(censored.back()));
    for (std::size_t k = 0; k < fitted_curve_points; ++k) {
      const double t = low * std::pow(high / low, double(k) / double(fitted_curve_points - 1));
      curve.points.emplace_back(t, fitted_cdf(*fit, t));
    }
    chart.series.push_back(std::move(curve));
  }
  chart.note = "steps: the runs' empirical distribution; dashed: the fitted exponential "
               "distribution; D: Kolmogorov-Smirnov distance";
  if (!censoring.empty())
    chart.note += "; censored (stopped undecided): " + censoring;
  return chart;
}

std::vector<const InstanceRuns*> drawn_distributions(const InstanceSet& instances,
                                                     std::size_t limit) {
  std::vector<const InstanceRuns*> drawn;
  const InstanceRuns* best = nullptr;
  double best_median = -1;
  // Ends a family: keeps its best instance while there is room and resets the search. A family
  // without a fit uses up none of the limit.
  const auto flush = [&] {
    if (best && drawn.size() < limit)
      drawn.push_back(best);
    best = nullptr;
    best_median = -1;
  };
  for (std::size_t i = 0; i < instances.instances.size(); ++i) {
    const InstanceRuns& instance = instances.instances[i];
    if (i > 0 && instance.family != instances.instances[i - 1].family)
      flush();
    // The break makes the first configuration that qualifies decide alone, even when it has no
    // fit. The comparison is strict, so the earlier of two equal medians stays.
    for (const SeedRuns& runs : instance.by_configuration)
      if (qualifies(runs)) {
        if (const auto fit = fit_exponential(runs.decided_seconds(), runs.undecided_seconds());
            fit && fit->median > best_median)
          best = &instance, best_median = fit->median;
        break;
      }
  }
  flush();
  return drawn;
}

std::string distribution_tables(const RunSet& set, const InstanceSet& instances,
                                std::size_t max_rows) {
  std::string out;
  std::size_t rows = 0, listed = 0;
  std::optional<std::size_t> open_family;
  // Columns for the configurations that have a distribution anywhere.
  std::vector<bool> shown(set.configurations.size(), false);
  // Columns are chosen over the instances of every family, so the tables of all families have the
  // same columns.
  for (const InstanceRuns& instance : instances.instances)
    for (std::size_t c = 0; c < shown.size(); ++c)
      shown[c] = shown[c] || qualifies(instance.by_configuration[c]);
  for (const InstanceRuns& instance : instances.instances) {
    bool any = false;
    for (const SeedRuns& runs : instance.by_configuration)
      any = any || qualifies(runs);
    if (!any)
      continue;
    // Rows past the limit are still counted, as the closing note gives the total.
    if (rows++ >= max_rows)
      continue;
    ++listed;
    // An empty optional differs from every index, so the first listed instance opens a table too;
    // the last table is closed after the loop.
    if (open_family != instance.family) {
      if (open_family)
        out += "</tbody></table></div>";
      open_family = instance.family;
      out += "<h3>" + escape_xml(set.families[instance.family]) +
             "</h3><div class=\"table-box\"><table class=\"distributions\"><thead><tr>"
             "<th>instance</th>";
      for (std::size_t c = 0; c < shown.size(); ++c)
        if (shown[c])
          out += "<th>" + escape_xml(set.configurations[c].label) + "</th>";
      out += "</tr></thead><tbody>";
    }
    out += "<tr><td class=\"text\" title=\"" + escape_xml(instance.instance) + "\">" +
           escape_xml(short_name(instance.instance)) + "</td>";
    for (std::size_t c = 0; c < shown.size(); ++c) {
      const SeedRuns& runs = instance.by_configuration[c];
      if (!shown[c])
        continue;
      if (!qualifies(runs)) {
        out += "<td>-</td>";
        continue;
      }
      std::string text =
          std::to_string(runs.decided()) + "/" + std::to_string(runs.runs()) + ", " +
          fit_text(fit_exponential(runs.decided_seconds(), runs.undecided_seconds()), " s");
      // Fuel gets a fit of its own only when enough runs reported it.
      if (runs.solved_fuel().size() + runs.unsolved_fuel().size() >= min_distribution_seeds)
        text += "; " + fit_text(fit_exponential(runs.solved_fuel(), runs.unsolved_fuel()), " fuel");
      out += "<td>" + escape_xml(text) + "</td>";
    }
    out += "</tr>";
  }
  if (open_family)
    out += "</tbody></table></div>";
  if (rows > listed)
    out += "<p class=\"note\">The first " + std::to_string(listed) + " of " + std::to_string(rows) +
           " instances with enough seeds are listed.</p>";
  return out;
}

} // namespace zun::report
