#include "sweep/summary.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

namespace zun::host {

namespace {

// Nearest rank: the value at rank ceil(percent * n / 100) of the sorted values (n > 0).
template <class T> T percentile(std::vector<T>& values, std::uint64_t percent) {
  std::sort(values.begin(), values.end());
  const std::uint64_t n = values.size();
  const std::uint64_t rank = std::max<std::uint64_t>(1, (percent * n + 99) / 100);
  return values[rank - 1];
}

std::string seconds_text(double seconds) {
  return seconds < 10 ? fmt::format("{:.3f}", seconds) : fmt::format("{:.1f}", seconds);
}

std::string bytes_text(const std::optional<std::int64_t>& bytes) {
  if (!bytes)
    return "-";
  const double value = static_cast<double>(*bytes);
  if (value < 1024)
    return fmt::format("{} B", *bytes);
  if (value < 1024.0 * 1024)
    return fmt::format("{:.1f} KiB", value / 1024);
  if (value < 1024.0 * 1024 * 1024)
    return fmt::format("{:.1f} MiB", value / (1024.0 * 1024));
  return fmt::format("{:.2f} GiB", value / (1024.0 * 1024 * 1024));
}

template <class T> std::string or_dash(const std::optional<T>& value) {
  return value ? fmt::format("{}", *value) : "-";
}

} // namespace

std::vector<SummaryRow> summarize_runs(const std::vector<report::RunRecord>& runs) {
  struct Values {
    SummaryRow row;
    std::vector<double> wall;
    std::vector<std::uint64_t> fuel;
  };
  std::map<std::pair<std::uint64_t, std::uint32_t>, Values> groups;
  for (const report::RunRecord& run : runs) {
    Values& group = groups[{run.num_variables, run.clauses_per_thousand_variables}];
    SummaryRow& row = group.row;
    row.num_variables = run.num_variables;
    row.clauses_per_thousand_variables = run.clauses_per_thousand_variables;
    ++row.runs;
    row.solved += run.solved() ? 1 : 0;
    row.fuel_exhausted += run.outcome == "fuel_exhausted" ? 1 : 0;
    row.crashed += run.outcome == "crashed" ? 1 : 0;
    group.wall.push_back(run.wall_seconds);
    if (run.fuel_used)
      group.fuel.push_back(*run.fuel_used);
    if (run.memory_max)
      row.peak_memory = std::max(row.peak_memory.value_or(*run.memory_max), *run.memory_max);
  }
  std::vector<SummaryRow> rows;
  rows.reserve(groups.size());
  for (auto& [key, group] : groups) {
    SummaryRow& row = group.row;
    row.median_wall_seconds = percentile(group.wall, 50);
    row.p90_wall_seconds = percentile(group.wall, 90);
    if (!group.fuel.empty()) {
      row.median_fuel_used = percentile(group.fuel, 50);
      row.p90_fuel_used = percentile(group.fuel, 90);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string summary_table(const std::vector<SummaryRow>& rows) {
  if (rows.empty())
    return "no runs\n";
  std::vector<std::vector<std::string>> cells{{"variables", "clauses/1000", "runs", "solved",
                                               "rate", "wall p50 s", "wall p90 s", "fuel p50",
                                               "fuel p90", "peak memory", "fuel out", "crashed"}};
  for (const SummaryRow& row : rows)
    cells.push_back(
        {fmt::format("{}", row.num_variables),
         fmt::format("{}", row.clauses_per_thousand_variables), fmt::format("{}", row.runs),
         fmt::format("{}", row.solved), fmt::format("{:.1f}%", 100 * row.solve_rate()),
         seconds_text(row.median_wall_seconds), seconds_text(row.p90_wall_seconds),
         or_dash(row.median_fuel_used), or_dash(row.p90_fuel_used), bytes_text(row.peak_memory),
         fmt::format("{}", row.fuel_exhausted), fmt::format("{}", row.crashed)});
  std::vector<std::size_t> widths(cells[0].size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size(); ++c)
      widths[c] = std::max(widths[c], line[c].size());
  std::string text;
  for (const auto& line : cells) {
    std::string out;
    for (std::size_t c = 0; c < line.size(); ++c)
      out += fmt::format("{}{:>{}}", c == 0 ? "" : "  ", line[c], widths[c]);
    text += out + "\n";
  }
  return text;
}

SummaryText summarize_results(std::istream& input, const std::string& name) {
  report::Results results = report::read_results(input, name);
  if (!results.error.empty())
    return {"", results.error};
  return {summary_table(summarize_runs(results.runs)), ""};
}

} // namespace zun::host
