#include "report/report.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "report/svg.hpp"
#include "sweep/summary.hpp"

namespace zun::report {

namespace {

constexpr int chart_width = 720, chart_height = 420;

std::string size_name(std::uint64_t num_variables) {
  return "n = " + std::to_string(num_variables);
}

double clauses_per_variable(std::uint32_t per_thousand) {
  return per_thousand / 1000.0;
}

Chart phase_transition_chart(const std::vector<DifficultySummary>& summaries) {
  Chart chart{"Solve rate against clauses per variable",
              "clauses per variable",
              "solve rate",
              {},
              true,
              false};
  for (const DifficultySummary& s : summaries) {
    if (chart.series.empty() || chart.series.back().name != size_name(s.num_variables))
      chart.series.push_back({size_name(s.num_variables), {}, {}});
    Series& series = chart.series.back();
    const double x = clauses_per_variable(s.clauses_per_thousand_variables);
    series.points.emplace_back(x, s.solve_rate());
    series.notes.push_back(size_name(s.num_variables) + ", " + format_number(x) +
                           " clauses per variable: " + std::to_string(s.solved) + " of " +
                           std::to_string(s.runs) + " solved");
  }
  return chart;
}

// Runs solved against the cost of each: the k-th point is the k-th cheapest solved run of a size.
template <class Cost>
Chart cactus_chart(const std::vector<results::RunRecord>& runs, std::string title,
                   std::string y_label, Cost cost) {
  Chart chart{std::move(title), "runs solved", std::move(y_label), {}, false, true};
  std::map<std::uint64_t, std::vector<double>> costs;
  for (const results::RunRecord& run : runs)
    if (run.solved())
      if (const std::optional<double> c = cost(run))
        costs[run.num_variables].push_back(*c);
  for (auto& [n, values] : costs) {
    std::sort(values.begin(), values.end());
    Series series{size_name(n), {}, {}};
    for (std::size_t k = 0; k < values.size(); ++k) {
      series.points.emplace_back(double(k + 1), values[k]);
      series.notes.push_back(size_name(n) + ": " + std::to_string(k + 1) + " solved within " +
                             format_number(values[k]));
    }
    chart.series.push_back(std::move(series));
  }
  return chart;
}

std::string cell(const std::string& text) {
  return "<td>" + escape_xml(text) + "</td>";
}

std::string summary_table(const std::vector<DifficultySummary>& summaries) {
  std::string out = "<table><thead><tr><th>variables</th><th>clauses per variable</th>"
                    "<th>runs</th><th>solved</th><th>solve rate</th><th>median wall s</th>"
                    "<th>median fuel</th><th>peak memory bytes</th><th>outcomes</th></tr></thead>"
                    "<tbody>";
  for (const DifficultySummary& s : summaries) {
    std::string outcomes;
    for (const auto& [outcome, count] : s.outcomes)
      outcomes += (outcomes.empty() ? "" : ", ") + outcome + " " + std::to_string(count);
    out += "<tr>" + cell(std::to_string(s.num_variables)) +
           cell(format_number(clauses_per_variable(s.clauses_per_thousand_variables))) +
           cell(std::to_string(s.runs)) + cell(std::to_string(s.solved)) +
           cell(format_number(100 * s.solve_rate()) + " %") +
           cell(format_number(s.median_wall_seconds)) +
           cell(s.median_fuel_used ? std::to_string(*s.median_fuel_used) : "-") +
           cell(s.peak_memory ? std::to_string(*s.peak_memory) : "-") + cell(outcomes) + "</tr>";
  }
  return out + "</tbody></table>";
}

constexpr const char* page_style = R"(
body { font-family: sans-serif; margin: 24px; color: #222; }
h1 { font-size: 20px; }
.charts { display: flex; flex-wrap: wrap; gap: 16px; }
svg.chart { border: 1px solid #ccc; }
.series.hidden { display: none; }
.legend-entry { cursor: pointer; }
.legend-entry.off { opacity: 0.3; }
table { border-collapse: collapse; margin-top: 24px; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: right; }
td:last-child { text-align: left; }
)";

// Clicking a legend entry hides or shows its series; the body records how many charts it wired.
constexpr const char* page_script = R"(
(function () {
  var charts = document.querySelectorAll('svg.chart');
  charts.forEach(function (svg) {
    svg.querySelectorAll('.legend-entry').forEach(function (entry) {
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

} // namespace

std::vector<DifficultySummary> summarize(const std::vector<results::RunRecord>& runs) {
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::vector<const results::RunRecord*>> groups;
  for (const results::RunRecord& run : runs)
    groups[{run.num_variables, run.clauses_per_thousand_variables}].push_back(&run);
  std::vector<DifficultySummary> summaries;
  for (const auto& [difficulty, members] : groups) {
    DifficultySummary s;
    s.num_variables = difficulty.first;
    s.clauses_per_thousand_variables = difficulty.second;
    s.runs = members.size();
    std::vector<double> walls;
    std::vector<std::uint64_t> fuels;
    for (const results::RunRecord* run : members) {
      s.solved += run->solved();
      ++s.outcomes[run->outcome];
      walls.push_back(run->wall_seconds);
      if (run->fuel_used)
        fuels.push_back(*run->fuel_used);
      if (run->memory)
        s.peak_memory = std::max(s.peak_memory.value_or(run->memory->max), run->memory->max);
    }
    s.median_wall_seconds = results::percentile(walls, 50);
    if (!fuels.empty())
      s.median_fuel_used = results::percentile(fuels, 50);
    summaries.push_back(std::move(s));
  }
  return summaries;
}

std::string render_report(const std::vector<results::RunRecord>& runs, std::string_view title) {
  const std::vector<DifficultySummary> summaries = summarize(runs);
  std::uint64_t solved = 0;
  for (const results::RunRecord& run : runs)
    solved += run.solved();

  const Chart charts[] = {
      phase_transition_chart(summaries),
      cactus_chart(
          runs, "Runs solved against wall time", "wall time (s)",
          [](const results::RunRecord& r) { return std::optional<double>(r.wall_seconds); }),
      cactus_chart(runs, "Runs solved against fuel", "fuel used", [](const results::RunRecord& r) {
        return r.fuel_used ? std::optional<double>(double(*r.fuel_used)) : std::nullopt;
      })};

  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                     escape_xml("Zun report: " + std::string(title)) + "</title><style>" +
                     page_style + "</style></head><body><h1>" +
                     escape_xml("Zun report: " + std::string(title)) + "</h1><p>" +
                     std::to_string(runs.size()) + " runs, " + std::to_string(solved) +
                     " solved, " + std::to_string(summaries.size()) +
                     " difficulties. Click a legend entry to hide or show its series; hover a "
                     "point for its numbers.</p><div class=\"charts\">";
  for (const Chart& chart : charts)
    page += render_chart(chart, chart_width, chart_height);
  page +=
      "</div>" + summary_table(summaries) + "<script>" + page_script + "</script></body></html>\n";
  return page;
}

std::optional<std::string> write_report(const std::filesystem::path& input_path,
                                        const std::filesystem::path& output_path) {
  std::ifstream input(input_path, std::ios::binary);
  if (!input)
    return "cannot read " + input_path.string() + ": " + std::strerror(errno);
  const results::Results read = results::read_results(input, input_path.string());
  if (!read.error.empty())
    return read.error;
  if (read.runs.empty())
    return input_path.string() + ": no runs to report";

  const std::string page = render_report(read.runs, input_path.filename().string());
  std::filesystem::path temporary = output_path;
  temporary += ".tmp";
  {
    std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
    if (!output)
      return "cannot write " + temporary.string() + ": " + std::strerror(errno);
    output.write(page.data(), static_cast<std::streamsize>(page.size()));
    output.close();
    if (!output) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return "cannot write " + temporary.string() + ": " + std::strerror(errno);
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, output_path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return "cannot write " + output_path.string() + ": " + error.message();
  }
  return std::nullopt;
}

} // namespace zun::report
