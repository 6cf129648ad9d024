/*
 * Makes the report from results files: one HTML page, its charts as separate SVG figures and, on
 * request, a function that writes the CSV table. make_report reads the files into a RunSet,
 * keeping the first run of each case, notes which runs each sweep header covers, settles the
 * scatter pair and calls render_report, which groups the runs by instance and joins charts and
 * tables into the page. The CSV function reads the files a second time, since the set does not
 * keep whole records; it depends on the same file order, the same rule for repeated cases and the
 * byte limits noted in the first reading.
 */
#include "report/report.hpp"

#include "sweep/results_files.hpp"
#include "sweep/results_sqlite.hpp"

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "report/charts.hpp"
#include "report/csv.hpp"
#include "report/instances.hpp"
#include "report/rtd.hpp"
#include "report/svg.hpp"
#include "report/tables.hpp"
#include "report/vbs.hpp"

namespace zun::report {

namespace {

constexpr int chart_width = 1200, chart_height = 480, scatter_height = 640,
              distribution_height = 400;
// Instances whose run-time distributions are drawn (one per family).
constexpr std::size_t drawn_distribution_limit = 4;

// The legend table is positioned absolutely inside its box, so a long legend scrolls within the
// height the chart gives the figure instead of stretching it. The classes series, legend-entry,
// hidden and off are also used by the script below, so a name must change in both places.
constexpr const char* page_style = R"(
body { font-family: sans-serif; margin: 24px; color: #222; }
h1 { font-size: 20px; }
h2 { font-size: 17px; margin-top: 28px; }
figure.chart-box { display: flex; align-items: stretch; gap: 12px; margin: 0 0 20px 0; }
figure.chart-box > svg.chart { flex: 1 1 0; min-width: 0; height: auto; border: 1px solid #ccc; }
p.download { margin: -16px 0 20px 0; }
button.download { font-size: 11px; }
tr.virtual-best td { font-style: italic; }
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
  // Each chart saved as the SVG file its button names.
  document.querySelectorAll('button.download').forEach(function (button) {
    button.addEventListener('click', function () {
      var file = button.parentElement.querySelector('template.figure-file');
      var svg = file ? file.content.querySelector('svg.chart')
                     : button.parentElement.previousElementSibling.querySelector('svg.chart');
      var blob = new Blob(['<?xml version="1.0" encoding="UTF-8"?>\n' + svg.outerHTML],
                          {type: 'image/svg+xml'});
      var link = document.createElement('a');
      link.download = button.getAttribute('data-file');
      link.href = URL.createObjectURL(blob);
      link.click();
      URL.revokeObjectURL(link.href);
    });
  });
  document.body.setAttribute('data-charts', String(charts.length));
})();
)";

// The configuration one --scatter name stands for: a number from 1, a label, or a solver name
// that only one configuration has.
std::optional<std::size_t> configuration_named(const RunSet& set, const std::string& name) {
  // A name made only of digits is always taken as a number, even where a label has the same
  // digits. Overflowing input is harmless to the range check: strtoull then returns its largest
  // value, which no index reaches, and 0 is refused as numbers start from 1.
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
    const unsigned long long number = std::strtoull(name.c_str(), nullptr, 10);
    if (number >= 1 && number <= set.configurations.size())
      return std::size_t(number - 1);
    return std::nullopt;
  }
  // A label that matches returns at once and so wins over a solver name met earlier. The solver
  // name is settled only after the loop, when it is known how many configurations share it.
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

// The two configurations that ran the most instances in common, the first such pair.
std::optional<std::pair<std::size_t, std::size_t>> most_in_common(const RunSet& set) {
  const std::size_t n = set.configurations.size();
  if (n < 2)
    return std::nullopt;
  // Which configurations ran each instance: n bits an instance, in one block.
  std::vector<bool> ran(set.instances.size() * n, false);
  // Several seeds of an instance set the same bit, so an instance counts once per configuration
  // however often it ran.
  for (const Run& run : set.runs)
    ran[std::size_t(run.instance) * n + run.configuration] = true;
  // Only cells with a < b are filled: for 3 configurations these are cells 1, 2 and 5 of the 9.
  std::vector<std::size_t> common(n * n, 0);
  for (std::size_t i = 0; i < set.instances.size(); ++i)
    for (std::size_t a = 0; a < n; ++a)
      if (ran[i * n + a])
        for (std::size_t b = a + 1; b < n; ++b)
          common[a * n + b] += ran[i * n + b];
  // The strict comparison below keeps the earlier pair on a tie. With nothing in common the answer
  // is still the first two configurations.
  std::pair<std::size_t, std::size_t> best{0, 1};
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      if (common[a * n + b] > common[best.first * n + best.second])
        best = {a, b};
  return best;
}

// A chart's name as a file name: letters, digits, '.', '_' and '-' kept, runs of others one '-'.
std::string file_part(const std::string& text) {
  // A '-' in the text takes the same path as other separators, so it also merges with its
  // neighbours, and none can lead: "scatter-zun (a=1)-x" becomes "scatter-zun-a-1-x". The cast to
  // unsigned char is needed because isalnum is undefined for negative values, which bytes of UTF-8
  // text can have as plain char.
  std::string out;
  for (char c : text) {
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_';
    if (kept)
      out += c;
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-')
    out.pop_back();
  // Never empty, so each chart gets a usable name, and cut to 80 bytes because labels with
  // hyperparameters can be long. Two long names may become equal by the cut; Charts::add tells
  // them apart.
  return out.empty() ? "chart" : out.substr(0, 80);
}

// The page's charts in order, each named by what it draws; names made unique by a number. A chart
// is drawn as it is added and its points dropped: of 10^7 runs, one chart's are held at a time.
class Charts {
public:
  // Draws the chart twice, once for the page and once as a file of its own, both under the same
  // file name. A second chart called "fuel" becomes "fuel-2", a third "fuel-3". The name must be
  // settled before drawing, since both drawings receive the chart with it.
  void add(Chart chart, const std::string& name, int height) {
    std::string file = file_part(name);
    for (int k = 2; !names_.insert(file).second; ++k)
      file = file_part(name) + "-" + std::to_string(k);
    chart.file_name = file + ".svg";
    html_ += render_chart(chart, chart_width, height);
    figures_.push_back({chart.file_name, standalone_chart(chart, chart_width, height)});
  }
  const std::string& html() const { return html_; }
  // Moves the figures to the end of the caller's list and empties this one, so a second call adds
  // nothing. The HTML stays available.
  void take_figures(std::vector<Figure>& figures) {
    for (Figure& figure : figures_)
      figures.push_back(std::move(figure));
    figures_.clear();
  }

private:
  std::string html_;
  std::vector<Figure> figures_;
  std::set<std::string> names_;
};

// The latest modification time of the files, in UTC; "" when none can be read.
std::string last_written(const std::vector<std::string>& files) {
  // Zero stands for no file read so far: files that stat cannot reach are skipped, and if none is
  // left the function returns "".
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

// Without a choice the pair may be empty, when the set has fewer than two configurations, and the
// page then has no scatter chart. With a choice there is either a pair of two different
// configurations or a failure that lists what could have been named.
Result<ScatterPair> choose_scatter(const RunSet& set, const std::optional<std::string>& choice) {
  if (!choice)
    return ScatterPair(most_in_common(set));
  if (set.configurations.size() < 2)
    return Failure{exit_bad_input,
                   "--scatter " + *choice + ": the runs hold only one configuration"};
  // Labels can hold commas (hyperparameters do): any comma that splits the text into two names
  // of configurations will do.
  for (std::size_t comma = choice->find(','); comma != std::string::npos;
       comma = choice->find(',', comma + 1)) {
    // Each comma is tried in turn: "a,b,c" is read as "a" with "b,c", then as "a,b" with "c". The
    // first split that names two different configurations wins.
    const auto a = configuration_named(set, choice->substr(0, comma));
    const auto b = configuration_named(set, choice->substr(comma + 1));
    if (a && b && *a != *b)
      return ScatterPair(std::pair(*a, *b));
  }
  // Lists the configurations as "1 label; 2 label", with the numbers that configuration_named
  // accepts.
  std::string known;
  for (std::size_t c = 0; c < set.configurations.size(); ++c)
    known += (c == 0 ? "" : "; ") + std::to_string(c + 1) + " " + set.configurations[c].label;
  return Failure{exit_bad_input, "--scatter " + *choice +
                                     ": expected two different configurations as A,B, each a "
                                     "number or a label of: " +
                                     known};
}

namespace {

constexpr const char* distributions_note =
    "<p class=\"note\">For an instance run on at least 10 seeds, the steps show the share of a "
    "configuration's runs decided within each time (or fuel): its run-time distribution. A run "
    "that stopped undecided (at the timeout, its fuel budget or its flip limit) is censored: it "
    "counts in the total but never as decided, so the steps stay below 1 and end flat where the "
    "last censored run stopped. The dashed curve is the exponential distribution 1 - exp(-t / m "
    "ln 2) fitted by maximum likelihood with the censoring taken into account (the rate is the "
    "runs decided over the sum of every run's time); m, its median, is the time by which half "
    "the runs of a restarted search would be expected to decide. D is the Kolmogorov-Smirnov "
    "distance: the largest gap between the steps and the curve, up to the first censored run. A "
    "small D (say below 0.2 for 10 to 20 seeds) means the search behaves as a memoryless one, "
    "for which restarts neither help nor harm and parallel runs speed up linearly; a curve "
    "rising faster than the steps at first points to a start-up cost, one rising slower to a "
    "search that stagnates, which restarts would help.</p>";

// The charts' section of the page.
Charts page_charts(const RunSet& set, const InstanceSet& instances, const PageOptions& options) {
  // The order of the calls to add is the order on the page, and it also decides which of two equal
  // names gets a number.
  Charts charts;
  // The plot of every family is cactus-all, whether or not there are groups beside it.
  for (const FamilyGroup& group : family_groups(set, options.group_depth))
    charts.add(cactus_chart(set, instances, group),
               "cactus-" +
                   (group.families.size() == set.families.size() ? std::string("all") : group.name),
               chart_height);
  // The limit is empty unless each run had a timeout.
  charts.add(runtime_cdf_chart(set, instances.timeout), "runtime-cdf", chart_height);
  if (options.scatter)
    charts.add(scatter_chart(set, instances, options.scatter->first, options.scatter->second),
               "scatter-" + set.configurations[options.scatter->first].label + "-" +
                   set.configurations[options.scatter->second].label,
               scatter_height);
  // Charts without series are left out whole, so the page shows no empty axes for sets that lack
  // this kind of data.
  if (Chart phase = phase_transition_chart(set); !phase.series.empty())
    charts.add(std::move(phase), "phase-transition", chart_height);
  if (Chart fuel = fuel_chart(set); !fuel.series.empty())
    charts.add(std::move(fuel), "fuel", chart_height);
  return charts;
}

} // namespace

// Builds the page from top to bottom as one string. Sections whose table comes back empty are left
// out together with their heading. The figures are returned beside the HTML in page order: the
// general charts first, then the run-time distributions.
Page render_report(const RunSet& set, const std::string& title, const Sources& sources,
                   const PageOptions& options) {
  std::uint64_t decided = 0;
  for (const Run& run : set.runs)
    decided += run.decided();
  // The instances hold views of names owned by the set, so the set must stay unchanged and alive
  // while this is used.
  const InstanceSet instances = group_instances(set);
  // The title comes from file names, so it is escaped, once for both places that show it.
  const std::string heading = escape_xml("Zun report: " + title);
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                     heading + "</title><style>" + page_style + "</style></head><body><h1>" +
                     heading + "</h1><p>" + std::to_string(set.runs.size()) + " runs, " +
                     std::to_string(decided) + " solved or proved unsatisfiable; " +
                     std::to_string(instances.instances.size()) + " instances, " +
                     std::to_string(set.configurations.size()) + " configurations, " +
                     std::to_string(set.families.size()) +
                     " families. Click a legend entry to hide or show its series; hover a point "
                     "for its numbers.</p>" +
                     provenance_section(set, sources) + "<h2>Charts</h2>";
  Page out;
  Charts charts = page_charts(set, instances, options);
  page += charts.html();
  charts.take_figures(out.figures);

  // Tables wider than the page scroll within a box of their own, never the page.
  const auto boxed = [](const std::string& table) {
    // Takes finished HTML and does not escape it.
    return "<div class=\"table-box\">" + table + "</div>";
  };
  page += "<h2>Per instance, across configurations</h2><p class=\"note\">An instance is "
          "decided by a configuration when the median of its seeds is; the virtual best solver "
          "takes on each instance the best median of any configuration. A unique solve is an "
          "instance no other configuration decided. PAR-2 is the mean over instances of the "
          "median time, or 2 x timeout for an undecided one (the configuration's own; the "
          "largest for the virtual best), given only when every run had a timeout; satisfiable "
          "instances are those some run solved with a verified model.</p>" +
          boxed(scores_table(set, score_instances(instances, set.configurations.size())));
  if (const std::string table = unique_solves_table(set, instances, max_instance_rows);
      !table.empty())
    page += "<h3>Unique solves</h3>" + boxed(table);

  // A second Charts has its own list of names and cannot see those of the first. The "rtd-" prefix
  // keeps the two apart, since no chart in page_charts is named that way.
  Charts distributions;
  // The pointers lead into instances, which outlives the loop.
  for (const InstanceRuns* instance : drawn_distributions(instances, drawn_distribution_limit)) {
    // stem() drops the directories and the last extension: family "f" and instance "d/x1.cnf" give
    // "rtd-f-x1".
    const std::string name = "rtd-" + set.families[instance->family] + "-" +
                             std::filesystem::path(instance->instance).stem().string();
    distributions.add(distribution_chart(set, *instance, false, instances.timeout), name + "-time",
                      distribution_height);
    // The flag selects fuel instead of time. No limit is passed, because the timeout is in seconds
    // and means nothing on a fuel axis. Where the chart has no series, only the time chart is
    // added.
    if (Chart fuel = distribution_chart(set, *instance, true, std::nullopt); !fuel.series.empty())
      distributions.add(std::move(fuel), name + "-fuel", distribution_height);
  }
  // The tables decide whether the section exists. The charts and their figures go in with it, so
  // the page and the list of figures stay in step.
  if (const std::string tables = distribution_tables(set, instances, max_instance_rows);
      !tables.empty()) {
    page += "<h2>Run-time distributions</h2>" + std::string(distributions_note) +
            distributions.html() +
            "<p class=\"note\">Fitted medians per family: seeds decided, median time (D), and "
            "median fuel (D) where the runs report fuel.</p>" +
            tables;
    distributions.take_figures(out.figures);
  }

  if (const std::string table = family_table(set); !table.empty())
    page += "<h2>Per family</h2><p class=\"note\">PAR-2 is the mean wall time with 2 x timeout "
            "for every run neither solved nor proved unsatisfiable, given only when every run "
            "had a timeout.</p>" +
            boxed(table);
  if (const std::string table = difficulty_table(set); !table.empty())
    page += "<h2>Per generated difficulty</h2>" + boxed(table);
  if (const std::string table = instance_table(set, instances, max_instance_rows); !table.empty())
    page += "<h2>Per instance</h2><p class=\"note\">Over each configuration's seeds: the runs "
            "decided, the median time and the quartiles (an undecided run counts as slower than "
            "any decided one; - where a quartile falls on one). The best configuration of each "
            "instance (the largest share of runs decided, then the lowest median time) is in "
            "bold.</p>" +
            boxed(table);
  // The script comes last in the body because it looks up charts and buttons as soon as it runs;
  // placed earlier, it would find none of them.
  out.html = page + "<script>" + page_script + "</script></body></html>\n";
  return out;
}

namespace {

// Where one file's records and sweep headers go as it is read: a header with the number of the
// file's records before it.
struct FileSinks {
  std::function<void(results::RunRecord&&)> run;
  std::function<void(results::SweepHeader&&, std::uint64_t)> header;
};

// A record as the report holds it while other files are read: without the texts no chart, table
// or CSV column reads (the solution holds a byte per variable, the plug-in's output and error up
// to kilobytes).
void drop_unread_texts(results::RunRecord& run) {
  // Called where whole files are held in memory at once. A file read straight into the set skips
  // this, as its records are handed on one at a time. The CSV rows do not depend on these fields
  // being kept, as they are made from records read afresh.
  run.solution.reset();
  run.plugin_stdout.reset();
  run.plugin_stderr.reset();
  run.error.reset();
  run.plugin.reset();
  run.path.reset();
  run.search_fuel_budget_source.reset();
  run.signal_name.reset();
}

// Passes the reader's two callbacks on to the sinks and drops the arguments they do not need.
// up_to is the limit in bytes, so data appended after the sizes were taken stays out of the
// report.
results::ReadEnd read_file(const std::string& path, std::uint64_t up_to, const FileSinks& sinks) {
  return results::read_results_file(
      path,
      [&sinks](results::RunRecord&& run, std::string_view, std::uint64_t) {
        sinks.run(std::move(run));
      },
      up_to,
      [&sinks](results::SweepHeader&& header, std::uint64_t before) {
        sinks.header(std::move(header), before);
      });
}

// One file read on a thread of its own: its records, its sweep headers (each with the number of
// records before it) and its end.
struct FileRead {
  std::vector<results::RunRecord> runs;
  std::vector<std::pair<results::SweepHeader, std::uint64_t>> headers;
  results::ReadEnd end;
};

// Runs on a thread of its own and touches nothing shared: repeated cases are dropped later, by the
// caller, who takes the files in order. std::async copies its arguments, so the path reference is
// to the thread's own copy.
FileRead read_whole_file(const std::string& path, std::uint64_t up_to) {
  FileRead read;
  read.end = read_file(path, up_to,
                       {[&read](results::RunRecord&& run) {
                          drop_unread_texts(run);
                          read.runs.push_back(std::move(run));
                        },
                        [&read](results::SweepHeader&& header, std::uint64_t before) {
                          read.headers.emplace_back(std::move(header), before);
                        }});
  // The caller gives up on a file with an error, so its records are released here rather than held
  // while other files finish.
  if (!read.end.error.empty())
    read.runs.clear();
  return read;
}

// The CSV file: the files read again up to the bytes read the first time, their runs taken by the
// same rule (one per case), and each written beside the run the set holds for it, a megabyte of
// rows at a time.
bool write_runs_csv(std::FILE* out, const RunSet& set, const std::vector<std::string>& files,
                    const std::vector<std::uint64_t>& read_bytes, std::string& why) {
  // A fresh filter, not the one of the first reading: that one has already seen these cases and
  // would refuse them.
  results::FirstOfCase first;
  // Index of the set's run that the next kept record must match. It works because the builder was
  // given the kept records in this same order.
  std::size_t next = 0;
  std::string rows(csv_header);
  bool written = true;
  const auto flush = [&] {
    // After one failed write the && skips the later ones, so a failure is not forgotten when a
    // later write would succeed.
    written = written && std::fwrite(rows.data(), 1, rows.size(), out) == rows.size();
    rows.clear();
  };
  for (std::size_t f = 0; f < files.size() && why.empty() && written; ++f) {
    const results::ReadEnd end = results::read_results_file(
        files[f],
        [&](results::RunRecord&& record, std::string_view, std::uint64_t number) {
          // The reader goes on calling after a mismatch; these calls do nothing, so the first
          // reason stands. The test of why comes first, so no more cases are recorded then.
          if (!why.empty() || !first.keep(record))
            return;
          // The bound on next covers files that now yield more runs than before; without it the
          // access would run past the end of the set.
          const bool same = next < set.runs.size() && set.runs[next].outcome == record.outcome &&
                            set.runs[next].wall_seconds == record.wall_seconds;
          if (!same) {
            why = fmt::format("{} changed while the report was made (its run at {} is not the "
                              "one read before): make the report again",
                              files[f], number);
            return;
          }
          // next moves on only after a match, so a row always pairs the record with its own run.
          rows += csv_row(set, set.runs[next++], record);
          if (rows.size() >= std::size_t{1} << 20)
            flush();
        },
        read_bytes[f]);
    if (why.empty() && !end.error.empty())
      why = end.error;
  }
  if (why.empty() && next != set.runs.size())
    why = fmt::format("{} changed while the report was made (it holds fewer runs than read "
                      "before): make the report again",
                      files.back());
  if (!why.empty())
    return false;
  // Writes what is left below a megabyte, which for a small report is the whole table with its
  // header line.
  flush();
  return written;
}

} // namespace

Result<ReportTexts> make_report(const ReportRequest& request) {
  RunSetBuilder builder;
  results::FirstOfCase first; // a case that several files hold is one run
  std::string title;
  Sources sources;
  for (const std::string& input : request.inputs)
    title += (title.empty() ? "" : ", ") + std::filesystem::path(input).filename().string();
  // The title is made from the inputs as given, the reading from the files they stand for. The
  // list also has a size per file, which limits the first reading.
  const Result<results::ResultsFiles> listed = results::results_files(request.inputs);
  if (!listed)
    return Failure{exit_bad_input, listed.failure().message};
  const results::ResultsFiles& files = *listed;
  // A file's runs go into the builder as they are read (a database's headers, read after its
  // runs, stand before them); each header covers the kept runs from where it stood to the next
  // header of the file.
  std::size_t file_first_run = 0, file_headers = 0;
  std::vector<std::uint64_t> read_bytes; // of each file, for the CSV file's second reading
  const FileSinks into_set{
      [&](results::RunRecord&& run) {
        // Repeated cases never reach the builder, so builder.size() counts kept runs, the count
        // that the header positions use.
        if (first.keep(run))
          builder.add(run);
      },
      [&](results::SweepHeader&& header, std::uint64_t before) {
        // A header at the top of its file takes the file's first run. This also serves databases,
        // whose headers arrive after their runs but with 0 before them, when builder.size() would
        // already be the file's end. Others start at the kept runs so far: in a file starting at
        // run 100, a header after 7 records of which 2 were dropped gets 105. end_run stays 0
        // until file_done sets it.
        sources.headers.push_back(
            {std::move(header), before == 0 ? file_first_run : builder.size(), 0});
      }};
  // Must follow the last run of the file, since builder.size() is then where its runs end.
  // file_headers marks the first header of this file, so those of earlier files keep their ends.
  const auto file_done = [&](const std::string& file, const results::ReadEnd& end) {
    if (const std::string note = results::dropped_note(file, end); !note.empty())
      sources.notes.push_back(note);
    for (std::size_t h = file_headers; h < sources.headers.size(); ++h)
      sources.headers[h].end_run = builder.size();
    sources.files.push_back(file);
    // For a text file the second reading stops after the last valid byte of the first, so a
    // half-written line completed in the meantime does not add a run. A database has no such
    // position and is read whole.
    read_bytes.push_back(results::is_sqlite_path(file) ? results::whole_file : end.valid_bytes);
  };
  // Files are read jobs at a time, each on a thread, and taken in their order: a case that
  // several hold counts as the first file's. One at a time, a file is read straight into the set.
  const std::size_t window = std::max(1u, request.jobs);
  // With 5 files and 2 jobs the windows are two pairs and a single file, which takes the direct
  // path below. Zero jobs count as one, without which the loop would not advance.
  for (std::size_t start = 0; start < files.files.size(); start += window) {
    const std::size_t stop = std::min(files.files.size(), start + window);
    if (stop - start == 1) {
      // Set before the file's first record, because the sinks and file_done read both by
      // reference.
      file_first_run = builder.size(), file_headers = sources.headers.size();
      const results::ReadEnd end = read_file(files.files[start], files.sizes[start], into_set);
      if (!end.error.empty())
        return Failure{exit_bad_input, end.error};
      file_done(files.files[start], end);
      continue;
    }
    std::vector<std::future<FileRead>> reading;
    for (std::size_t i = start; i < stop; ++i)
      reading.push_back(
          std::async(std::launch::async, read_whole_file, files.files[i], files.sizes[i]));
    for (std::size_t i = start; i < stop; ++i) {
      // Waits for the files in their order, whichever finishes first, so the result does not
      // depend on the timing of the threads. On a failure the return still waits for the other
      // threads, as the destructor of a future from std::async blocks until its task ends.
      FileRead read = reading[i - start].get();
      if (!read.end.error.empty())
        return Failure{exit_bad_input, std::move(read.end.error)};
      file_first_run = builder.size(), file_headers = sources.headers.size();
      std::size_t next_header = 0;
      // Replays the headers between the runs where the reader met them: one with 3 records before
      // it is handed on before the run of index 3. This must precede that run, since the header's
      // position is taken from the builder's size at that moment.
      const auto take_headers = [&](std::uint64_t position) {
        for (; next_header < read.headers.size() && read.headers[next_header].second <= position;
             ++next_header)
          into_set.header(std::move(read.headers[next_header].first),
                          read.headers[next_header].second);
      };
      for (std::size_t r = 0; r < read.runs.size(); ++r) {
        take_headers(r);
        into_set.run(std::move(read.runs[r]));
      }
      // Headers after the last record, or in a file without records, have not been passed on yet.
      take_headers(read.runs.size());
      file_done(files.files[i], read.end);
    }
  }
  // Must be read before the filter is reset below, which loses the count.
  if (first.dropped() > 0)
    sources.notes.push_back(fmt::format("{} repeated runs of a case dropped (the first of each "
                                        "case is counted, as zun collect keeps it)",
                                        first.dropped()));
  first = {}; // its digests, while the page is made
  RunSet set = builder.finish();
  // The file names are gathered only for this message. Returning here means the page is never made
  // from an empty set.
  if (set.runs.empty()) {
    std::string files;
    for (const std::string& file : sources.files)
      files += (files.empty() ? "" : ", ") + file;
    return Failure{exit_bad_input, files + ": no runs to report"};
  }
  sources.files_written = last_written(files.files);
  sources.report_machine = this_machine();

  // Possible only now, as the names in the request are matched against the configurations found in
  // the files.
  const Result<ScatterPair> scatter = choose_scatter(set, request.scatter);
  if (!scatter)
    return Failure{exit_bad_input, scatter.failure().message};
  // The page is finished before the set is moved into the CSV function below; the pair holds
  // indices, not references.
  Page page = render_report(set, title, sources, {*scatter, request.group_depth});
  ReportTexts texts{std::move(page.html), sources.notes, std::move(page.figures), {}};
  // The function runs after this one has returned, so it owns what it needs: the set, the file
  // list and the byte limits. The set sits behind a shared pointer, so copies of the function
  // share one set instead of duplicating the runs. Without a request for CSV, write_csv stays
  // empty and the set is freed on return.
  if (request.csv)
    texts.write_csv = [set = std::make_shared<const RunSet>(std::move(set)), files = files.files,
                       read_bytes](std::FILE* out, std::string& why) {
      return write_runs_csv(out, *set, files, read_bytes, why);
    };
  return texts;
}

} // namespace zun::report
