#include "report/report.hpp"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "report/charts.hpp"
#include "report/csv.hpp"
#include "report/svg.hpp"
#include "report/tables.hpp"

namespace zun::report {

namespace {

constexpr int chart_width = 1200, chart_height = 480, scatter_height = 600;

constexpr const char* page_style = R"(
body { font-family: sans-serif; margin: 24px; color: #222; }
h1 { font-size: 20px; }
h2 { font-size: 17px; margin-top: 28px; }
figure.chart-box { display: flex; align-items: stretch; gap: 12px; margin: 0 0 20px 0; }
figure.chart-box > svg.chart { flex: 1 1 0; min-width: 0; height: auto; border: 1px solid #ccc; }
.legend-box { flex: 0 0 min(320px, 30%); position: relative; }
.legend-box > table.legend { position: absolute; inset: 0; display: block; overflow-y: auto;
  margin: 0; font-size: 12px; border: 1px solid #ccc; }
table.legend td { border: none; padding: 2px 4px; text-align: left; overflow-wrap: anywhere; }
.series.hidden { display: none; }
.legend-entry { cursor: pointer; }
.legend-entry.off { opacity: 0.3; }
table { border-collapse: collapse; margin-top: 8px; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: right; }
th { text-align: center; }
td.text, table.families td:nth-child(-n+2), table.difficulties td:nth-child(3),
table.instances td:first-child { text-align: left; }
td.hash { font-family: monospace; font-size: 11px; overflow-wrap: anywhere; max-width: 30em; }
td.zero { color: #aaa; }
td.wrong { color: #b00; font-weight: bold; }
td.failed { color: #a50; font-weight: bold; }
tr.marked-wrong td:first-child::before { content: "\2716  "; color: #b00; }
tr.marked-failed td:first-child::before { content: "\26A0  "; color: #a50; }
tr.marked-wrong { background: #fde8e8; }
tr.marked-failed { background: #fdf3e0; }
tr.total td { font-weight: bold; }
p.note { color: #666; }
.table-box { overflow-x: auto; }
)";

// Clicking a legend entry hides or shows its series; the body records how many charts it wired.
constexpr const char* page_script = R"(
(function () {
  var charts = document.querySelectorAll('figure.chart-box');
  charts.forEach(function (figure) {
    var svg = figure.querySelector('svg.chart');
    figure.querySelectorAll('.legend-entry').forEach(function (entry) {
      entry.addEventListener('click', function () {
        var selector = '.series[data-series="' + entry.getAttribute('data-series') + '"]';
        var hidden = svg.querySelector(selector).classList.toggle('hidden');
        entry.classList.toggle('off', hidden);
      });
    });
  });
  document.body.setAttribute('data-charts', String(charts.length));
})();
)";

// The configuration one --scatter name stands for: a number from 1, a label, or a solver name
// that only one configuration has.
std::optional<std::size_t> configuration_named(const RunSet& set, const std::string& name) {
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
    const unsigned long long number = std::strtoull(name.c_str(), nullptr, 10);
    if (number >= 1 && number <= set.configurations.size())
      return std::size_t(number - 1);
    return std::nullopt;
  }
  std::optional<std::size_t> by_solver;
  std::size_t solvers = 0;
  for (std::size_t c = 0; c < set.configurations.size(); ++c) {
    if (set.configurations[c].label == name)
      return c;
    if (set.configurations[c].solver == name)
      by_solver = c, ++solvers;
  }
  return solvers == 1 ? by_solver : std::nullopt;
}

// The latest modification time of the files, in UTC; "" when none can be read.
std::string last_written(const std::vector<std::string>& files) {
  std::time_t latest = 0;
  for (const std::string& file : files) {
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0)
      latest = std::max(latest, status.st_mtime);
  }
  std::tm utc{};
  char text[40];
  if (latest == 0 || ::gmtime_r(&latest, &utc) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc) == 0)
    return "";
  return text;
}

} // namespace

ScatterChoice choose_scatter(const RunSet& set, const std::optional<std::string>& choice) {
  if (!choice)
    return {set.configurations.size() >= 2
                ? std::optional(std::pair<std::size_t, std::size_t>(0, 1))
                : std::nullopt,
            ""};
  if (set.configurations.size() < 2)
    return {std::nullopt, "--scatter " + *choice + ": the runs hold only one configuration"};
  // Labels can hold commas (hyperparameters do): any comma that splits the text into two names
  // of configurations will do.
  for (std::size_t comma = choice->find(','); comma != std::string::npos;
       comma = choice->find(',', comma + 1)) {
    const auto a = configuration_named(set, choice->substr(0, comma));
    const auto b = configuration_named(set, choice->substr(comma + 1));
    if (a && b && *a != *b)
      return {std::pair(*a, *b), ""};
  }
  std::string known;
  for (std::size_t c = 0; c < set.configurations.size(); ++c)
    known += (c == 0 ? "" : "; ") + std::to_string(c + 1) + " " + set.configurations[c].label;
  return {std::nullopt, "--scatter " + *choice +
                            ": expected two different configurations as A,B, each a number or "
                            "a label of: " +
                            known};
}

std::string render_report(const RunSet& set, const std::string& title, const Sources& sources,
                          std::optional<std::pair<std::size_t, std::size_t>> scatter) {
  std::uint64_t decided = 0;
  for (const Run& run : set.runs)
    decided += run.decided();
  const std::string heading = escape_xml("Zun report: " + title);
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                     heading + "</title><style>" + page_style + "</style></head><body><h1>" +
                     heading + "</h1><p>" + std::to_string(set.runs.size()) + " runs, " +
                     std::to_string(decided) + " solved or proved unsatisfiable; " +
                     std::to_string(set.configurations.size()) + " configurations, " +
                     std::to_string(set.families.size()) +
                     " families. Click a legend entry to hide or show its series; hover a point "
                     "for its numbers.</p>" +
                     provenance_section(set, sources) + "<h2>Charts</h2>";

  for (const FamilyGroup& group : family_groups(set))
    page += render_chart(cactus_chart(set, group), chart_width, chart_height);
  if (scatter)
    page += render_chart(scatter_chart(set, scatter->first, scatter->second), chart_width,
                         scatter_height);
  if (const Chart phase = phase_transition_chart(set); !phase.series.empty())
    page += render_chart(phase, chart_width, chart_height);
  if (const Chart fuel = fuel_chart(set); !fuel.series.empty())
    page += render_chart(fuel, chart_width, chart_height);

  // Tables wider than the page scroll within a box of their own, never the page.
  const auto boxed = [](const std::string& table) {
    return "<div class=\"table-box\">" + table + "</div>";
  };
  if (const std::string table = family_table(set); !table.empty())
    page += "<h2>Per family</h2><p class=\"note\">PAR-2 is the mean wall time with 2 x timeout "
            "for every run neither solved nor proved unsatisfiable, given only when every run "
            "had a timeout.</p>" +
            boxed(table);
  if (const std::string table = difficulty_table(set); !table.empty())
    page += "<h2>Per generated difficulty</h2>" + boxed(table);
  if (const std::string table = instance_table(set, max_instance_rows); !table.empty())
    page += "<h2>Per instance</h2><p class=\"note\">The best configuration of each instance "
            "(the most runs decided, then the lowest median time) is in bold.</p>" +
            boxed(table);
  return page + "<script>" + page_script + "</script></body></html>\n";
}

ReportTexts make_report(const ReportRequest& request) {
  std::vector<results::RunRecord> records;
  results::FirstOfCase first; // a case that several files hold is one run
  std::string title;
  Sources sources;
  for (const std::string& input : request.inputs) {
    results::Results read = results::read_results_file(input);
    if (!read.error.empty())
      return {"", "", read.error, {}};
    if (!read.dropped.empty())
      sources.notes.push_back(read.dropped);
    for (results::RunRecord& run : read.runs)
      if (first.keep(run))
        records.push_back(std::move(run));
    title += (title.empty() ? "" : ", ") + std::filesystem::path(input).filename().string();
    sources.files.push_back(input);
  }
  if (first.dropped() > 0)
    sources.notes.push_back(fmt::format("{} repeated runs of a case dropped (the first of each "
                                        "case is counted, as zun collect keeps it)",
                                        first.dropped()));
  if (records.empty()) {
    std::string files;
    for (const std::string& file : sources.files)
      files += (files.empty() ? "" : ", ") + file;
    return {"", "", files + ": no runs to report", {}};
  }
  sources.files_written = last_written(request.inputs);
  sources.report_machine = this_machine();

  const RunSet set = group_runs(std::move(records));
  const ScatterChoice scatter = choose_scatter(set, request.scatter);
  if (!scatter.error.empty())
    return {"", "", scatter.error, {}};
  return {render_report(set, title, sources, scatter.pair), request.csv ? runs_csv(set) : "", "",
          sources.notes};
}

} // namespace zun::report
