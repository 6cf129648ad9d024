#include "report/tables.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <tuple>

#include "report/svg.hpp"
#include "sweep/summary.hpp"

namespace zun::report {

namespace {

// Escapes its text, so callers pass it raw; a cell with markup or attributes of its own is built
// by hand and must escape its content there.
std::string cell(const std::string& text) {
  return "<td>" + escape_xml(text) + "</td>";
}

std::string count_cell(std::uint64_t count) {
  return count == 0 ? "<td class=\"zero\">0</td>" : cell(std::to_string(count));
}

// An absent value shows as "-", which keeps it apart from a measured 0. Large integers are rounded
// for reading: 1234567 becomes "1.235e6".
template <class T> std::string optional_cell(const std::optional<T>& value) {
  return value ? cell(format_number(double(*value))) : cell("-");
}

// The names go in unescaped, so they must be plain literals without markup characters.
std::string head(std::initializer_list<const char*> names) {
  std::string out = "<thead><tr>";
  for (const char* name : names)
    out += "<th>" + std::string(name) + "</th>";
  return out + "</tr></thead>";
}

std::string summary_cells(const results::SummaryRow& row) {
  std::string cells = count_cell(row.runs);
  for (const results::ColumnRow& column : results::column_table) {
    const std::uint64_t count = row.count(column.column);
    const bool stands_out = count > 0 && (column.verdict == results::Verdict::failed ||
                                          column.verdict == results::Verdict::wrong);
    cells += stands_out
                 ? "<td class=\"" +
                       std::string(column.verdict == results::Verdict::wrong ? "wrong" : "failed") +
                       "\">" + std::to_string(count) + "</td>"
                 : count_cell(count);
  }
  return cells + optional_cell(row.par2_seconds) + cell(format_number(row.median_wall_seconds));
}

// A row with a failed or wrong run is marked, so a broken solver is not read as a slow one.
std::string row_start(const results::SummaryRow& row, const char* base) {
  std::string classes = base;
  if (row.with(results::Verdict::wrong) > 0)
    classes += std::string(classes.empty() ? "" : " ") + "marked-wrong";
  else if (row.with(results::Verdict::failed) > 0)
    classes += std::string(classes.empty() ? "" : " ") + "marked-failed";
  return classes.empty() ? "<tr>" : "<tr class=\"" + classes + "\">";
}

// The summary table's head: the names, then a column per kind of end, then the figures.
std::string summary_head(std::initializer_list<const char*> names) {
  std::string out = "<thead><tr>";
  for (const char* name : names)
    out += "<th>" + std::string(name) + "</th>";
  out += "<th>runs</th>";
  for (const results::ColumnRow& column : results::column_table)
    out += "<th>" + std::string(column.title) + "</th>";
  return out + "<th>PAR-2 s</th><th>median wall s</th></tr></thead>";
}

// The one summary of the runs with a row per configuration (not per solver): each run goes in as
// a record of what the summary reads, with its configuration's label as solver and the report's
// family. Its verdict is the set's: a claim found wrong goes in as a wrong answer, and the records
// name no instance the summary could find solved again. With `together`, every run of a
// configuration is in one family, "all families".
std::vector<results::SummaryRow> summary_rows(const RunSet& set, bool together) {
  results::SummaryTotals totals;
  results::RunRecord record;
  for (const Run& run : set.runs) {
    record.solver = set.configurations[run.configuration].label;
    record.outcome = run.column == Column::wrong ? results::Outcome::wrong : run.outcome;
    record.unsatisfiable = run.unsatisfiable;
    // No claim meets a solved run's instance: the claims found wrong are wrong already.
    const char* identity = run.outcome == results::Outcome::solved ? "solved" : "claimed";
    record.density_recorded = run.generated && !together;
    if (run.generated)
      record.instance_sha256.reset(), record.seed = identity;
    else
      record.instance_sha256 = identity;
    record.num_variables = run.num_variables;
    record.clauses_per_thousand_variables = run.clauses_per_thousand_variables;
    record.family = together ? "all families" : set.families[run.family];
    record.wall_seconds = run.wall_seconds;
    record.timeout = set.timeout_of(run);
    record.fuel_used = run.fuel();
    if (run.has_memory)
      record.memory = results::MemoryCounters{0, 0, run.memory_max};
    else
      record.memory.reset();
    totals.add(record);
  }
  return totals.rows();
}

// The rows by configuration in the order of the provenance table (the summary orders them by
// solver name), keeping the summary's order within one.
std::vector<const results::SummaryRow*>
by_configuration(const RunSet& set, const std::vector<results::SummaryRow>& rows) {
  std::map<std::string, std::size_t> index;
  for (std::size_t c = 0; c < set.configurations.size(); ++c)
    index[set.configurations[c].label] = c;
  // Points into `rows`, so the caller's vector must outlive the result and stay unchanged.
  std::vector<const results::SummaryRow*> ordered;
  for (const results::SummaryRow& row : rows)
    ordered.push_back(&row);
  // Stability keeps the summary's order among rows of one configuration. Callers rely on the same
  // property when they sort again by family or size.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](auto* a, auto* b) { return index[a->solver] < index[b->solver]; });
  return ordered;
}

// What a configuration did on one instance: one run's verdict and time, or over several runs
// (seeds) how many were decided, their median time and quartiles (an undecided run counting as
// slower than any decided one: "-" where a quartile falls on one).
std::string instance_cell_text(const SeedRuns& runs) {
  const auto seconds = [](double value) {
    return std::isfinite(value) ? format_number(value) : std::string("-");
  };
  if (runs.runs() == 1)
    return std::string(column_title(runs.only_column)) + " " +
           format_number(runs.runs() == runs.decided() ? runs.decided_seconds()[0]
                                                       : runs.undecided_seconds()[0]) +
           " s";
  const std::string decided =
      std::to_string(runs.decided()) + "/" + std::to_string(runs.runs()) + " decided";
  if (runs.decided() == 0)
    return decided;
  return decided + ", median " + seconds(runs.median_seconds()) + " s (" +
         seconds(runs.percentile_seconds(25)) + " to " + seconds(runs.percentile_seconds(75)) + ")";
}

// A larger share of runs decided, then a lower median time.
bool better(const SeedRuns& a, const SeedRuns& b) {
  const std::size_t left = a.decided() * b.runs(), right = b.decided() * a.runs();
  return left != right ? left > right : a.median_seconds() < b.median_seconds();
}

} // namespace

std::string family_table(const RunSet& set) {
  const std::vector<results::SummaryRow> rows = summary_rows(set, false);
  std::vector<const results::SummaryRow*> ordered = by_configuration(set, rows);
  // By family in the report's order, then by configuration.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](auto* a, auto* b) { return natural_less(a->family, b->family); });
  std::string body;
  std::size_t files = 0;
  for (const results::SummaryRow* row : ordered)
    if (!row->generated) {
      ++files;
      body += row_start(*row, "") + cell(row->family) + cell(row->solver) + summary_cells(*row) +
              "</tr>";
    }
  if (files == 0)
    return "";
  const std::vector<results::SummaryRow> totals =
      set.families.size() > 1 ? summary_rows(set, true) : std::vector<results::SummaryRow>{};
  for (const results::SummaryRow* row : by_configuration(set, totals))
    body += row_start(*row, "total") + cell(row->family) + cell(row->solver) + summary_cells(*row) +
            "</tr>";
  return "<table class=\"families\">" + summary_head({"family", "configuration"}) + "<tbody>" +
         body + "</tbody></table>";
}

std::string difficulty_table(const RunSet& set) {
  // The outcomes of each difficulty and configuration, beside the summary's figures.
  std::map<std::tuple<std::string, std::uint64_t, std::uint32_t>,
           std::map<std::string, std::uint64_t>>
      outcomes;
  for (const Run& run : set.runs)
    if (run.generated)
      ++outcomes[{set.configurations[run.configuration].label, run.num_variables,
                  run.clauses_per_thousand_variables}]
                [std::string(results::outcome_name(run.outcome))];
  if (outcomes.empty())
    return "";
  std::vector<results::SummaryRow> rows = summary_rows(set, false);
  std::vector<const results::SummaryRow*> ordered = by_configuration(set, rows);
  // By size, then density, then configuration.
  std::stable_sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) {
    return std::tie(a->num_variables, a->clauses_per_thousand_variables) <
           std::tie(b->num_variables, b->clauses_per_thousand_variables);
  });
  std::string out =
      "<table class=\"difficulties\">" +
      head({"variables", "clauses per variable", "configuration", "runs", "decided", "decided rate",
            "median wall s", "median fuel", "peak memory bytes", "outcomes"}) +
      "<tbody>";
  for (const results::SummaryRow* row : ordered) {
    if (!row->generated)
      continue;
    std::string outcome_text;
    for (const auto& [outcome, count] :
         outcomes[{row->solver, row->num_variables, row->clauses_per_thousand_variables}])
      outcome_text += (outcome_text.empty() ? "" : ", ") + outcome + " " + std::to_string(count);
    out += row_start(*row, "") + cell(std::to_string(row->num_variables)) +
           cell(format_number(row->clauses_per_thousand_variables / 1000.0)) + cell(row->solver) +
           cell(std::to_string(row->runs)) +
           cell(std::to_string(row->with(results::Verdict::decided))) +
           cell(format_number(100 * row->decided_rate()) + " %") +
           cell(format_number(row->median_wall_seconds)) + optional_cell(row->median_fuel_used) +
           optional_cell(row->peak_memory) + "<td class=\"text\">" + escape_xml(outcome_text) +
           "</td></tr>";
  }
  return out + "</tbody></table>";
}

std::string instance_table(const RunSet& set, const InstanceSet& instances, std::size_t max_rows) {
  const auto of_files = [&set](const InstanceRuns& instance) {
    return !set.families[instance.family].starts_with("generated ");
  };
  const std::size_t files =
      std::size_t(std::count_if(instances.instances.begin(), instances.instances.end(), of_files));
  if (files == 0)
    return "";
  std::string out = "<table class=\"instances\"><thead><tr><th>family</th><th>instance</th>";
  for (const Configuration& c : set.configurations)
    out += "<th>" + escape_xml(c.label) + "</th>";
  out += "</tr></thead><tbody>";
  std::size_t shown = 0;
  for (const InstanceRuns& instance : instances.instances) {
    if (!of_files(instance))
      continue;
    if (shown++ == max_rows)
      break;
    const SeedRuns* best = nullptr;
    for (const SeedRuns& c : instance.by_configuration)
      if (c.decided() > 0 && (best == nullptr || better(c, *best)))
        best = &c;
    const std::string name = std::filesystem::path(instance.instance).filename().string();
    out += "<tr>" + cell(set.families[instance.family]) + "<td class=\"text\" title=\"" +
           escape_xml(instance.instance) + "\">" +
           escape_xml(name.empty() ? std::string(instance.instance) : name) + "</td>";
    for (const SeedRuns& seeds : instance.by_configuration) {
      const std::string text = instance_cell_text(seeds);
      if (seeds.runs() == 0)
        out += cell("-");
      else if (best != nullptr && !better(seeds, *best) && !better(*best, seeds))
        out += "<td class=\"best\"><b>" + escape_xml(text) + "</b></td>";
      else
        out += cell(text);
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  if (files > max_rows)
    out += "<p class=\"note\">The first " + std::to_string(max_rows) + " of " +
           std::to_string(files) + " instances are listed; zun report --csv writes every run.</p>";
  return out;
}

} // namespace zun::report
