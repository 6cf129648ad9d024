#include "report/run_set.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "report/svg.hpp"
#include "sweep/summary.hpp"

namespace zun::report {

namespace {

using results::RunRecord;

using ConfigurationKey = std::tuple<std::string, std::optional<std::string>,
                                    std::optional<std::int64_t>, std::uint64_t, bool>;

std::string family_of(const RunRecord& record) {
  if (record.family)
    return record.family->empty() ? "." : *record.family;
  if (record.generated())
    return "generated n = " + std::to_string(record.num_variables);
  if (record.instance) {
    const std::string folder = std::filesystem::path(*record.instance).parent_path().string();
    return folder.empty() ? "." : folder;
  }
  return "unnamed";
}

std::string instance_of(const RunRecord& record) {
  if (record.generated())
    return "n = " + std::to_string(record.num_variables) + ", clauses per variable = " +
           format_number(record.clauses_per_thousand_variables / 1000.0) + ", seed " + record.seed;
  if (record.instance)
    return *record.instance;
  return record.instance_sha256.value_or("unnamed");
}

// A hyperparameter text as settings: its top-level keys and their values as written, or the
// whole text under the key "" when it is not a JSON object.
std::map<std::string, std::string> settings_of(const std::optional<std::string>& text) {
  std::map<std::string, std::string> settings;
  if (!text)
    return settings;
  const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object()) {
    settings[""] = *text;
    return settings;
  }
  for (const auto& [key, value] : parsed.items())
    settings[key] = value.is_string() ? value.get<std::string>() : value.dump();
  return settings;
}

std::string fuel_label(const std::optional<std::int64_t>& budget) {
  if (!budget || *budget == std::numeric_limits<std::int64_t>::max())
    return "no fuel limit";
  return "fuel " + format_number(double(*budget));
}

// Labels name the solver and, of the settings (hyperparameter keys, fuel, workers, restarts), only
// those in
// which configurations of the same solver differ; one that sets none of the hyperparameters the
// others differ in says "(defaults)". Labels that still coincide get their number.
void label_configurations(std::vector<Configuration>& configurations) {
  std::vector<std::map<std::string, std::string>> settings;
  for (const Configuration& c : configurations)
    settings.push_back(settings_of(c.hyperparameters));
  for (std::size_t i = 0; i < configurations.size(); ++i) {
    Configuration& c = configurations[i];
    std::set<std::string> differing_keys;
    bool other_fuel = false, other_workers = false, other_restarts = false;
    for (std::size_t j = 0; j < configurations.size(); ++j) {
      const Configuration& d = configurations[j];
      if (d.solver != c.solver)
        continue;
      other_fuel |= d.fuel_budget != c.fuel_budget;
      other_workers |= d.workers != c.workers;
      other_restarts |= d.restarts != c.restarts;
      for (const auto* pair : {&settings[i], &settings[j]})
        for (const auto& [key, value] : *pair) {
          const auto mine = settings[i].find(key), theirs = settings[j].find(key);
          if (mine == settings[i].end() || theirs == settings[j].end() ||
              mine->second != theirs->second)
            differing_keys.insert(key);
        }
    }
    std::string shown;
    for (const std::string& key : differing_keys)
      if (const auto found = settings[i].find(key); found != settings[i].end())
        shown += " " + (key.empty() ? found->second : key + "=" + found->second);
    if (shown.empty() && !differing_keys.empty())
      shown = " (defaults)";
    if (other_fuel)
      shown += " " + fuel_label(c.fuel_budget);
    if (other_workers)
      shown += " " + std::to_string(c.workers) + (c.workers == 1 ? " worker" : " workers");
    if (other_restarts)
      shown += c.restarts ? " restarts" : " one run";
    c.label = c.solver + shown;
  }
  for (std::size_t i = 0; i < configurations.size(); ++i)
    for (std::size_t j = i + 1; j < configurations.size(); ++j)
      if (configurations[j].label == configurations[i].label)
        configurations[j].label += " #" + std::to_string(j + 1);
}

// The configuration an unstarted run (invalid input) belongs to: the first of its solver whose
// settings agree with what the record does say; none when its solver has no other.
std::optional<std::size_t> home_of(const RunRecord& record,
                                   const std::vector<Configuration>& configurations) {
  for (std::size_t c = 0; c < configurations.size(); ++c) {
    const Configuration& configuration = configurations[c];
    if (configuration.solver == record.solver &&
        (!record.hyperparameters_recorded ||
         record.hyperparameters == configuration.hyperparameters) &&
        (!record.fuel_budget || record.fuel_budget == configuration.fuel_budget) &&
        (!record.portfolio || record.workers() == configuration.workers) &&
        (!record.restarts || configuration.restarts))
      return c;
  }
  return std::nullopt;
}

bool never_started(const RunRecord& record) {
  return record.outcome == results::Outcome::invalid_input;
}

} // namespace

std::string_view column_title(Column column) {
  return results::column_row(column).title;
}

bool natural_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      const std::size_t i0 = i, j0 = j;
      while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i])))
        ++i;
      while (j < b.size() && std::isdigit(static_cast<unsigned char>(b[j])))
        ++j;
      std::string_view x(a.data() + i0, i - i0), y(b.data() + j0, j - j0);
      x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
      y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
      if (x.size() != y.size())
        return x.size() < y.size();
      if (x != y)
        return x < y;
    } else {
      if (a[i] != b[j])
        return a[i] < b[j];
      ++i, ++j;
    }
  }
  if (a.size() - i != b.size() - j)
    return a.size() - i < b.size() - j;
  return a < b; // equal but for leading zeros
}

RunSet group_runs(std::vector<RunRecord> records) {
  RunSet set;
  set.records = std::move(records);
  std::map<ConfigurationKey, std::size_t> configurations;
  std::set<std::string, decltype(&natural_less)> families(&natural_less);
  for (const RunRecord& record : set.records)
    families.insert(family_of(record));
  set.families.assign(families.begin(), families.end());

  // Configurations of the runs that started, in order of first appearance; a run that never
  // started says too little of its settings to make one of its own unless its solver has none.
  const auto configuration_of = [&](const RunRecord& record) {
    ConfigurationKey key{record.solver, record.hyperparameters, record.fuel_budget,
                         record.workers(), record.restarts.has_value()};
    const auto [found, added] = configurations.try_emplace(key, set.configurations.size());
    if (added)
      set.configurations.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key),
                                    std::get<3>(key), std::get<4>(key), ""});
    return found->second;
  };
  for (const RunRecord& record : set.records)
    if (!never_started(record))
      configuration_of(record);

  const results::SolvedInstances solved(set.records);
  for (const RunRecord& record : set.records) {
    Run run{&record, 0, 0, instance_of(record), "", results::run_column(record, solved)};
    run.case_key = record.generated() ? run.instance : run.instance + "\nseed " + record.seed;
    const std::optional<std::size_t> home =
        never_started(record) ? home_of(record, set.configurations) : std::nullopt;
    run.configuration = home ? *home : configuration_of(record);
    run.family = std::size_t(std::lower_bound(set.families.begin(), set.families.end(),
                                              family_of(record), natural_less) -
                             set.families.begin());
    set.runs.push_back(std::move(run));
  }
  label_configurations(set.configurations);
  return set;
}

} // namespace zun::report
