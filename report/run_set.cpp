#include "report/run_set.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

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

// Labels name the solver, and the hyperparameters, the fuel or the workers where configurations
// of the same solver differ in them.
void label_configurations(std::vector<Configuration>& configurations) {
  for (Configuration& c : configurations) {
    bool other_hyperparameters = false, other_fuel = false, other_workers = false,
         other_restarts = false;
    for (const Configuration& d : configurations)
      if (d.solver == c.solver) {
        other_hyperparameters |= d.hyperparameters != c.hyperparameters;
        other_fuel |= d.fuel_budget != c.fuel_budget;
        other_workers |= d.workers != c.workers;
        other_restarts |= d.restarts != c.restarts;
      }
    c.label = c.solver;
    if (other_hyperparameters)
      c.label += " " + c.hyperparameters.value_or("(defaults)");
    if (other_fuel)
      c.label += c.fuel_budget ? " fuel " + std::to_string(*c.fuel_budget) : " no fuel";
    if (other_workers)
      c.label += " " + std::to_string(c.workers) + (c.workers == 1 ? " worker" : " workers");
    if (other_restarts)
      c.label += c.restarts ? " restarts" : " one run";
  }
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

  const results::SolvedInstances solved(set.records);
  for (const RunRecord& record : set.records) {
    Run run{&record, 0, 0, instance_of(record), "", results::run_column(record, solved)};
    run.case_key = record.generated() ? run.instance : run.instance + "\nseed " + record.seed;
    ConfigurationKey key{record.solver, record.hyperparameters, record.fuel_budget,
                         record.workers(), record.restarts.has_value()};
    const auto [found, added] = configurations.try_emplace(key, set.configurations.size());
    if (added)
      set.configurations.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key),
                                    std::get<3>(key), std::get<4>(key), ""});
    run.configuration = found->second;
    run.family = std::size_t(std::lower_bound(set.families.begin(), set.families.end(),
                                              family_of(record), natural_less) -
                             set.families.begin());
    set.runs.push_back(std::move(run));
  }
  label_configurations(set.configurations);
  return set;
}

} // namespace zun::report
