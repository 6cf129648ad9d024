#include "report/csv.hpp"

#include <charconv>
#include <optional>
#include <string_view>

namespace zun::report {

namespace {

// A text cell. One that a spreadsheet would take for a formula (=, +, -, @, or a tab or carriage
// return first) gets a leading ' so it stays text; then RFC 4180 quoting.
std::string quoted(const std::string& text) {
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  const std::string cell = formula ? "'" + text : text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos)
    return cell;
  std::string out = "\"";
  for (char c : cell)
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The shortest text that reads back as the same double.
std::string exact(double value) {
  char buffer[32];
  // to_chars ignores the locale, so no decimal comma can split a field; it writes no terminator,
  // hence the end pointer.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Preferred over the template below for strings, which std::to_string does not accept.
std::string field(const std::optional<std::string>& text) {
  return text ? quoted(*text) : "";
}

template <class T> std::string field(const std::optional<T>& value) {
  if (!value)
    return "";
  // std::to_string would cut a floating value to six decimals.
  if constexpr (std::is_floating_point_v<T>)
    return exact(*value);
  else
    return std::to_string(*value);
}

// A portfolio's workers, the worker reported, its seed and the CPU time of all; empty for one run.
std::string portfolio_fields(const std::optional<results::PortfolioRun>& portfolio) {
  // Three commas make four empty fields, keeping the row as wide as the header.
  if (!portfolio)
    return ",,,";
  return std::to_string(portfolio->workers) + "," + std::to_string(portfolio->worker) + "," +
         portfolio->seed + "," + exact(portfolio->cpu_seconds);
}

// A sequence of restarts: its runs, the reported run's seed, the CPU time of all and the fuel
// limit it ran under; empty for a run without restarts (and the limit where none was recorded or
// there was none).
std::string restarts_fields(const std::optional<results::RestartsRun>& restarts) {
  if (!restarts)
    return ",,,";
  return std::to_string(restarts->runs) + "," + restarts->seed + "," +
         exact(restarts->cpu_seconds) + "," + field(restarts->fuel_limit);
}

} // namespace

const std::string_view csv_header =
    "configuration,solver,hyperparameters,fuel_budget,family,instance,instance_sha256,seed,"
    "num_variables,clauses_per_thousand_variables,outcome,verdict,wall_seconds,cpu_seconds,"
    "max_rss_bytes,fuel_used,timeout,zun_version,plugin_sha256,portfolio_workers,"
    "portfolio_worker,portfolio_seed,portfolio_cpu_seconds,restarts_runs,restarts_seed,"
    "restarts_cpu_seconds,restarts_fuel_limit\n";

std::string csv_row(const RunSet& set, const Run& run, const results::RunRecord& r) {
  const Configuration& c = set.configurations[run.configuration];
  return quoted(c.label) + "," + quoted(c.solver) + "," + field(c.hyperparameters) + "," +
         field(c.fuel_budget) + "," + quoted(set.families[run.family]) + "," +
         quoted(std::string(set.instance_of(run))) + "," + field(r.instance_sha256) + "," +
         quoted(r.seed) + "," + std::to_string(r.num_variables) + "," +
         (r.generated() ? std::to_string(r.clauses_per_thousand_variables) : "") + "," +
         std::string(results::outcome_name(r.outcome)) + "," +
         quoted(std::string(column_title(run.column))) + "," + exact(r.wall_seconds) + "," +
         field(r.cpu_seconds) + "," + field(r.max_rss_bytes) + "," + field(r.fuel_used) + "," +
         field(r.timeout) + "," + field(r.zun_version) + "," + field(r.plugin_sha256) + "," +
         portfolio_fields(r.portfolio) + "," + restarts_fields(r.restarts) + "\n";
}

std::string runs_csv(const std::vector<results::RunRecord>& records) {
  const RunSet set = group_runs(records);
  std::string out(csv_header);
  for (std::size_t i = 0; i < set.runs.size(); ++i)
    out += csv_row(set, set.runs[i], records[i]);
  return out;
}

} // namespace zun::report
