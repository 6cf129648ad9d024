#include "report/tables.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "report/svg.hpp"
#include "report/tally.hpp"

namespace zun::report {

namespace {

std::string cell(const std::string& text) {
  return "<td>" + escape_xml(text) + "</td>";
}

std::string count_cell(std::uint64_t count) {
  return count == 0 ? "<td class=\"zero\">0</td>" : cell(std::to_string(count));
}

template <class T> std::string optional_cell(const std::optional<T>& value) {
  return value ? cell(format_number(double(*value))) : cell("-");
}

std::string head(std::initializer_list<const char*> names) {
  std::string out = "<thead><tr>";
  for (const char* name : names)
    out += "<th>" + std::string(name) + "</th>";
  return out + "</tr></thead>";
}

std::string tally_cells(const Tally& t) {
  return count_cell(t.runs) + count_cell(t.solved) + count_cell(t.unsatisfiable) +
         count_cell(t.timed_out) + count_cell(t.fuel_exhausted) + count_cell(t.crashed) +
         (t.wrong == 0 ? count_cell(0)
                       : "<td class=\"wrong\">" + std::to_string(t.wrong) + "</td>") +
         count_cell(t.invalid_input) + optional_cell(t.par2) + optional_cell(t.median_wall_seconds);
}

// What a configuration did on one instance: one run's verdict and time, or for several runs
// (seeds) how many were decided and their median time.
struct InstanceCell {
  std::vector<const Run*> runs;
  std::uint64_t decided = 0;
  double median_wall = 0;

  std::string text() const {
    if (runs.size() == 1)
      return std::string(verdict_name(runs[0]->verdict)) + " " +
             format_number(runs[0]->record->wall_seconds) + " s";
    return std::to_string(decided) + "/" + std::to_string(runs.size()) + " decided, median " +
           format_number(median_wall) + " s";
  }
  // More decided runs, then a lower median time.
  bool better_than(const InstanceCell& other) const {
    return std::tie(other.decided, median_wall) < std::tie(decided, other.median_wall);
  }
};

} // namespace

std::string family_table(const RunSet& set) {
  std::map<std::pair<std::size_t, std::size_t>, std::vector<const Run*>> groups;
  std::vector<std::vector<const Run*>> totals(set.configurations.size());
  for (const Run& run : set.runs) {
    groups[{run.family, run.configuration}].push_back(&run);
    totals[run.configuration].push_back(&run);
  }
  std::string out =
      "<table class=\"families\">" +
      head({"family", "configuration", "runs", "solved", "unsatisfiable", "timed out",
            "fuel exhausted", "crashed", "wrong", "invalid input", "PAR-2 s", "median wall s"}) +
      "<tbody>";
  for (const auto& [key, runs] : groups)
    out += "<tr>" + cell(set.families[key.first]) + cell(set.configurations[key.second].label) +
           tally_cells(tally(runs)) + "</tr>";
  if (set.families.size() > 1)
    for (std::size_t c = 0; c < set.configurations.size(); ++c)
      out += "<tr class=\"total\">" + cell("all families") + cell(set.configurations[c].label) +
             tally_cells(tally(totals[c])) + "</tr>";
  return out + "</tbody></table>";
}

std::string difficulty_table(const RunSet& set) {
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::size_t>, std::vector<const Run*>> groups;
  for (const Run& run : set.runs)
    if (run.record->generated)
      groups[{run.record->num_variables, run.record->clauses_per_thousand_variables,
              run.configuration}]
          .push_back(&run);
  if (groups.empty())
    return "";
  std::string out =
      "<table class=\"difficulties\">" +
      head({"variables", "clauses per variable", "configuration", "runs", "solved", "solve rate",
            "median wall s", "median fuel", "peak memory bytes", "outcomes"}) +
      "<tbody>";
  for (const auto& [key, runs] : groups) {
    const Tally t = tally(runs);
    std::map<std::string, std::uint64_t> outcomes;
    for (const Run* run : runs)
      ++outcomes[run->record->outcome];
    std::string outcome_text;
    for (const auto& [outcome, count] : outcomes)
      outcome_text += (outcome_text.empty() ? "" : ", ") + outcome + " " + std::to_string(count);
    out += "<tr>" + cell(std::to_string(std::get<0>(key))) +
           cell(format_number(std::get<1>(key) / 1000.0)) +
           cell(set.configurations[std::get<2>(key)].label) + cell(std::to_string(t.runs)) +
           cell(std::to_string(t.solved)) +
           cell(format_number(100.0 * double(t.solved) / double(t.runs)) + " %") +
           optional_cell(t.median_wall_seconds) + optional_cell(t.median_fuel_used) +
           optional_cell(t.peak_memory) + "<td class=\"text\">" + escape_xml(outcome_text) +
           "</td></tr>";
  }
  return out + "</tbody></table>";
}

std::string instance_table(const RunSet& set, std::size_t max_rows) {
  const auto instance_order = [](const std::pair<std::size_t, std::string>& a,
                                 const std::pair<std::size_t, std::string>& b) {
    return a.first != b.first ? a.first < b.first : natural_less(a.second, b.second);
  };
  // (family, instance) -> a cell per configuration
  std::map<std::pair<std::size_t, std::string>, std::vector<InstanceCell>, decltype(instance_order)>
      rows(instance_order);
  for (const Run& run : set.runs)
    if (!run.record->generated) {
      auto& cells = rows[{run.family, run.instance}];
      cells.resize(set.configurations.size());
      cells[run.configuration].runs.push_back(&run);
    }
  if (rows.empty())
    return "";
  std::string out = "<table class=\"instances\"><thead><tr><th>family</th><th>instance</th>";
  for (const Configuration& c : set.configurations)
    out += "<th>" + escape_xml(c.label) + "</th>";
  out += "</tr></thead><tbody>";
  std::size_t shown = 0;
  for (auto& [key, cells] : rows) {
    if (shown++ == max_rows)
      break;
    for (InstanceCell& c : cells) {
      std::vector<double> walls;
      for (const Run* run : c.runs) {
        c.decided += run->decided();
        walls.push_back(run->record->wall_seconds);
      }
      if (!walls.empty())
        c.median_wall = percentile(walls, 50);
    }
    const InstanceCell* best = nullptr;
    for (const InstanceCell& c : cells)
      if (c.decided > 0 && (best == nullptr || c.better_than(*best)))
        best = &c;
    const std::string name = std::filesystem::path(key.second).filename().string();
    out += "<tr>" + cell(set.families[key.first]) + "<td class=\"text\" title=\"" +
           escape_xml(key.second) + "\">" + escape_xml(name.empty() ? key.second : name) + "</td>";
    for (const InstanceCell& c : cells) {
      if (c.runs.empty())
        out += cell("-");
      else if (best != nullptr && !c.better_than(*best) && !best->better_than(c))
        out += "<td class=\"best\"><b>" + escape_xml(c.text()) + "</b></td>";
      else
        out += cell(c.text());
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  if (rows.size() > max_rows)
    out += "<p class=\"note\">The first " + std::to_string(max_rows) + " of " +
           std::to_string(rows.size()) +
           " instances are listed; zun report --csv writes every run.</p>";
  return out;
}

} // namespace zun::report
