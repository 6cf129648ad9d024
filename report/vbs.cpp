/*
 * Scores each configuration over the instances, beside a virtual best solver that takes the
 * fastest deciding median on each one, and renders the results as HTML. score_instances makes one
 * pass over the instances, adding to running sums kept outside the scores, and turns the sums into
 * means only at the end. scores_table prints those scores; unique_solves_table goes back to the
 * instances and lists those that a single configuration decided. Configurations are matched by
 * index throughout, so the run set, the instance set and the scores must hold them in the same
 * order.
 */
#include "report/vbs.hpp"

#include <cmath>
#include <filesystem>
#include <limits>

#include "report/svg.hpp"

namespace zun::report {

namespace {

// The one configuration that decided the instance by its median, if only one did.
std::optional<std::size_t> sole_decider(const InstanceRuns& instance) {
  std::optional<std::size_t> sole;
  for (std::size_t c = 0; c < instance.by_configuration.size(); ++c)
    if (instance.by_configuration[c].decided_by_median()) {
      // A second decider settles it: the instance is unique to nobody, so the rest need not be
      // looked at.
      if (sole)
        return std::nullopt;
      sole = c;
    }
  return sole;
}

// Adds one instance's figures to a score; time is its PAR-2 time (infinity: undecided).
void add(InstanceScore& score, double seconds, bool satisfiable, std::optional<double> timeout,
         double& sum, double& satisfiable_sum) {
  ++score.instances;
  const bool decided = std::isfinite(seconds);
  score.decided += decided;
  // Counts satisfiable instances whether decided or not, as this is the divisor of the satisfiable
  // mean.
  score.satisfiable += satisfiable;
  if (timeout) {
    // With a timeout of 100 s, a decided 30 s adds 30 and an undecided instance adds 200; over
    // these two, finish gives a mean of 115.
    const double par2 = decided ? seconds : 2 * *timeout;
    sum += par2;
    if (satisfiable)
      satisfiable_sum += par2;
  }
}

void finish(InstanceScore& score, std::optional<double> timeout, double sum,
            double satisfiable_sum) {
  // Without a timeout add has summed nothing, so the figures stay unset and are shown as "-", not
  // as a mean of 0. It must be the same timeout that add was given.
  if (!timeout || score.instances == 0)
    return;
  score.par2_seconds = sum / double(score.instances);
  if (score.satisfiable > 0)
    score.par2_satisfiable = satisfiable_sum / double(score.satisfiable);
}

std::string cell(const std::string& text, const char* type = nullptr) {
  // Only the text is escaped; type goes into the attribute as it is, so pass a plain class name.
  return std::string(type ? "<td class=\"" + std::string(type) + "\">" : "<td>") +
         escape_xml(text) + "</td>";
}

std::string seconds_cell(const std::optional<double>& seconds) {
  return cell(seconds ? format_number(*seconds) : "-");
}

std::string score_cells(const InstanceScore& score, bool with_unique) {
  return cell(std::to_string(score.instances)) + cell(std::to_string(score.decided)) +
         (with_unique ? cell(std::to_string(score.unique)) : cell("-")) +
         seconds_cell(score.par2_seconds) + cell(std::to_string(score.satisfiable)) +
         seconds_cell(score.par2_satisfiable);
}

} // namespace

// Infinity when no configuration decided the instance, which add then counts as undecided.
double virtual_best_seconds(const InstanceRuns& instance) {
  double best = std::numeric_limits<double>::infinity();
  for (const SeedRuns& runs : instance.by_configuration)
    if (runs.decided_by_median())
      best = std::min(best, runs.median_seconds());
  return best;
}

Scores score_instances(const InstanceSet& instances, std::size_t configurations) {
  Scores scores;
  scores.by_configuration.resize(configurations);
  std::vector<double> sums(configurations, 0), satisfiable_sums(configurations, 0);
  double best_sum = 0, best_satisfiable_sum = 0;
  for (const InstanceRuns& instance : instances.instances) {
    for (std::size_t c = 0; c < configurations; ++c) {
      const SeedRuns& runs = instance.by_configuration[c];
      // An instance the configuration never ran is left out of its count and mean, not penalised,
      // so rows may average over different numbers of instances.
      if (runs.runs() == 0)
        continue;
      add(scores.by_configuration[c], runs.median_seconds(), instance.satisfiable,
          instances.configuration_timeouts[c], sums[c], satisfiable_sums[c]);
    }
    if (const auto sole = sole_decider(instance))
      ++scores.by_configuration[*sole].unique;
    // Added for every instance, whoever ran it, and with the timeout of the whole set in place of
    // a configuration's own.
    add(scores.virtual_best, virtual_best_seconds(instance), instance.satisfiable,
        instances.timeout, best_sum, best_satisfiable_sum);
  }
  for (std::size_t c = 0; c < configurations; ++c)
    finish(scores.by_configuration[c], instances.configuration_timeouts[c], sums[c],
           satisfiable_sums[c]);
  finish(scores.virtual_best, instances.timeout, best_sum, best_satisfiable_sum);
  return scores;
}

std::string scores_table(const RunSet& set, const Scores& scores) {
  std::string out = "<table class=\"scores\"><thead><tr><th>configuration</th><th>instances</th>"
                    "<th>decided</th><th>unique</th><th>PAR-2 s</th><th>satisfiable</th>"
                    "<th>PAR-2 s (satisfiable)</th></tr></thead><tbody>";
  // Reads scores by the set's index, so they must have been made for at least as many
  // configurations as the set has.
  for (std::size_t c = 0; c < set.configurations.size(); ++c)
    out += "<tr>" + cell(set.configurations[c].label, "text") +
           score_cells(scores.by_configuration[c], true) + "</tr>";
  out += "<tr class=\"virtual-best\">" + cell("virtual best solver", "text") +
         score_cells(scores.virtual_best, false) + "</tr>";
  return out + "</tbody></table>";
}

std::string unique_solves_table(const RunSet& set, const InstanceSet& instances,
                                std::size_t max_rows) {
  std::string body;
  std::size_t rows = 0;
  for (const InstanceRuns& instance : instances.instances) {
    const auto sole = sole_decider(instance);
    if (!sole)
      continue;
    // Goes on counting past the limit instead of stopping, since the note below needs the total:
    // with max_rows 20 and 25 such instances, 20 are listed and rows ends at 25.
    if (rows++ >= max_rows)
      continue;
    const SeedRuns& runs = instance.by_configuration[*sole];
    // The file name alone is shown, with the whole path as tooltip; a path ending in a slash has
    // no file name, so it is shown whole.
    const std::string name = std::filesystem::path(instance.instance).filename().string();
    body += "<tr>" + cell(set.families[instance.family], "text") + "<td class=\"text\" title=\"" +
            escape_xml(instance.instance) + "\">" +
            escape_xml(name.empty() ? std::string(instance.instance) : name) + "</td>" +
            cell(set.configurations[*sole].label, "text") +
            cell(std::to_string(runs.decided()) + "/" + std::to_string(runs.runs())) +
            cell(format_number(runs.median_seconds())) + "</tr>";
  }
  if (rows == 0)
    return "";
  std::string out = "<table class=\"unique\"><thead><tr><th>family</th><th>instance</th>"
                    "<th>decided only by</th><th>seeds decided</th><th>median s</th></tr>"
                    "</thead><tbody>" +
                    body + "</tbody></table>";
  if (rows > max_rows)
    out += "<p class=\"note\">The first " + std::to_string(max_rows) + " of " +
           std::to_string(rows) + " uniquely decided instances are listed.</p>";
  return out;
}

} // namespace zun::report
