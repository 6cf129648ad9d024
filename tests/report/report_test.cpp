// The page, its charts and tables, the CSV file, and make_report's reading of files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "report/axis.hpp"
#include "report/charts.hpp"
#include "report/csv.hpp"
#include "report/instances.hpp"
#include "report/report.hpp"
#include "report/svg.hpp"
#include "sample_results.hpp"

using namespace zun::report;

namespace {

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

std::vector<zun::results::RunRecord> records_of(const std::string& text) {
  std::istringstream input(text);
  zun::results::Results results = zun::results::read_results(input, "sample");
  EXPECT_EQ(results.error, "");
  return std::move(results.runs);
}

RunSet runs_of(const std::string& text) {
  return group_runs(records_of(text));
}

// The report of request; a test failure, and no page, when it has none.
ReportTexts report_of(const ReportRequest& request) {
  zun::Result<ReportTexts> made = make_report(request);
  if (!made) {
    ADD_FAILURE() << made.failure().message;
    return {};
  }
  return std::move(*made);
}

// The CSV file a report writes, or "" when it writes none or fails.
std::string csv_of(const ReportTexts& texts) {
  if (!texts.write_csv)
    return "";
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  std::string why;
  const bool written = texts.write_csv(out, why);
  std::fclose(out);
  std::string text = written ? std::string(data, size) : "";
  std::free(data);
  EXPECT_EQ(why, "");
  return text;
}

const Sources sources{{"runs.jsonl"}, "2026-12-24 10:00 UTC", {"Test CPU", 4, 8ull << 30}, {}, {}};

std::string page_of(const RunSet& set) {
  return render_report(set, "runs.jsonl", sources,
                       {*choose_scatter(set, std::nullopt), std::nullopt})
      .html;
}

// The text of the table row that starts with these cells.
// The table row whose cells start so, from its <tr> (marked or not) to its end.
std::string row(const std::string& page, const std::string& first_cells) {
  const std::size_t cells = page.find("<td>" + first_cells);
  if (cells == std::string::npos)
    return "";
  const std::size_t at = page.rfind("<tr", cells);
  return page.substr(at, page.find("</tr>", at) - at);
}

// A directory of its own for each test, removed afterwards.
class ReportFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // processes out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("zun_report_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned.
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  std::filesystem::path dir_;
};

} // namespace

TEST(RenderReport, DrawsAGeneratedSweepBySizeWithItsPhaseTransition) {
  const std::string page = page_of(runs_of(fixtures::sample_results()));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // Cactus plots of all runs and of each size, the run times, the solve rate, the fuel; no
  // scatter.
  EXPECT_EQ(count(page, "<svg xmlns"), 6u);
  EXPECT_NE(page.find("Instances decided against wall time: all families"), std::string::npos);
  EXPECT_NE(page.find("Instances decided against wall time: generated n = 50"), std::string::npos);
  EXPECT_NE(page.find("Runs decided within a time: every run"), std::string::npos);
  EXPECT_NE(page.find("Solve rate against clauses per variable"), std::string::npos);
  EXPECT_NE(page.find("Runs solved against fuel"), std::string::npos);
  EXPECT_EQ(page.find("Wall time per case"), std::string::npos);
  EXPECT_NE(page.find("n = 100, 4.267 clauses per variable: 4 of 8 solved"), std::string::npos);
  EXPECT_EQ(count(page, "<table class=\"difficulties\">"), 1u);
  EXPECT_EQ(page.find("<table class=\"instances\">"), std::string::npos);
  EXPECT_NE(row(page, "100</td><td>4.267</td><td>vorant"), "");
  // Self-contained: nothing is fetched.
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_EQ(page.find("href="), std::string::npos);
}

TEST(RenderReport, DrawsAFileSweepOfSeveralSolversByFamily) {
  const RunSet set = runs_of(fixtures::structured_results());
  ASSERT_EQ(set.configurations.size(), 3u);
  const std::string page = page_of(set);
  // All families and each of the six, then the scatter of the first two configurations.
  EXPECT_EQ(count(page, "Instances decided against wall time: "), 7u);
  EXPECT_NE(page.find("Median wall time per instance: vorant against cadical"), std::string::npos);
  EXPECT_NE(page.find("36 instances; one not decided by the median of its seeds sits on the "
                      "border (timeout 5 s)"),
            std::string::npos);
  EXPECT_EQ(page.find("Solve rate against clauses per variable"), std::string::npos);
  EXPECT_EQ(count(page, "class=\"diagonal\""), 1u);
  // Cactus legends count instances (decided by the median of their two seeds) of those run; the
  // run-time distribution's count runs.
  for (const char* legend : {"vorant (30 of 36)", "cadical (35 of 36)", "vorant (0 of 6)",
                             "virtual best solver (36 of 36)", "cadical (70 of 72)"})
    EXPECT_NE(page.find(legend), std::string::npos) << legend;

  // Per family: the plug-in times out on every uuf50 run (PAR-2 = 2 x 5 s); minisat's model
  // fails on uf100/inst-2 and cadical claims uf50/inst-3 unsatisfiable: 2 seeds each, wrong.
  EXPECT_NE(row(page, "uuf50</td><td>vorant</td><td>12</td><td class=\"zero\">0</td>"
                      "<td class=\"zero\">0</td><td class=\"zero\">0</td>"
                      "<td class=\"zero\">0</td><td>12</td>"),
            "");
  EXPECT_NE(row(page, "uuf50</td><td>vorant").find("<td>10</td><td>5.02</td>"), std::string::npos);
  EXPECT_NE(row(page, "uf100</td><td>minisat").find("<td class=\"wrong\">2</td>"),
            std::string::npos);
  // A row with wrong answers is marked; one without is not.
  EXPECT_EQ(row(page, "uf100</td><td>minisat").rfind("<tr class=\"marked-wrong\">", 0), 0u);
  EXPECT_EQ(row(page, "uuf50</td><td>vorant").rfind("<tr><td>", 0), 0u);
  EXPECT_NE(row(page, "uf50</td><td>cadical").find("<td class=\"wrong\">2</td>"),
            std::string::npos);
  EXPECT_EQ(count(page, "<tr class=\"total"), 3u);
  // Per instance: 36 files, the fastest configuration of each in bold.
  EXPECT_EQ(count(page, "<td class=\"text\" title=\"sets/"), 36u);
  EXPECT_NE(page.find("<td class=\"text\" title=\"sets/uf50/inst-3.cnf\">inst-3.cnf</td>"
                      "<td class=\"best\"><b>2/2 decided, median "),
            std::string::npos);
  EXPECT_EQ(count(page, "<td class=\"best\">"), 36u); // one best per row: no ties here
  // Provenance from the records, the machine from the report's own, labelled so.
  EXPECT_NE(page.find("<td class=\"text hash\">" + std::string(64, 'c') + "</td>"),
            std::string::npos);
  EXPECT_NE(row(page, "2</td><td class=\"text\">cadical</td><td>72</td>"), "");
  EXPECT_NE(row(page, "1</td>").find("<td class=\"text\">5</td><td class=\"text\">0.4.0</td>"),
            std::string::npos);
  EXPECT_NE(page.find("the machine writing this report is Test CPU, 4 cores, 8 GiB memory"),
            std::string::npos);
  EXPECT_NE(page.find("the results files were last written 2026-12-24 10:00 UTC"),
            std::string::npos);
}

TEST(RenderReport, EscapesEverythingTheResultsSay) {
  RunSet set = runs_of(fixtures::sample_results());
  set.configurations[0].label = "<script>alert('x')</script>";
  const std::string page = render_report(set, "a&b<\".jsonl", sources, {}).html;
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("a&amp;b&lt;&quot;.jsonl"), std::string::npos);
  EXPECT_EQ(count(page, "<script>"), 1u); // the page's own
}

TEST(RenderReport, ChartsWithoutSolvedRunsSaySoInsteadOfDrawingNothing) {
  std::string text = fixtures::sample_results();
  for (std::size_t at = text.find("\"solved\""); at != std::string::npos;
       at = text.find("\"solved\"", at))
    text.replace(at, 8, "\"fuel_exhausted\"");
  const std::string page = page_of(runs_of(text));
  EXPECT_EQ(count(page, "no runs to show"), 4u); // the three cactus plots and the run times
  EXPECT_EQ(page.find("Runs solved against fuel"), std::string::npos);
  EXPECT_EQ(count(page, "<polyline "), 2u); // the solve rates, all at 0
}

// Guards the page's size and its totals at the same time: charts may be thinned and the instance
// list cut short, but the family tables must still count all 100000 runs.
TEST(RenderReport, AHundredThousandRunsMakeAPageOfAFewMegabytes) {
  std::string text;
  const char* const solvers[] = {"vorant", "cadical"};
  // Neighbouring even and odd i share a file and seed but differ in solver, so each instance is
  // run by both. i = 45 gives cadical on set/f2/i2.cnf with seed 0. The 5000 values of i / 20
  // times 10 families make 50000 instances. Wall times run from 0.001 s to at most 9.973 s, below
  // the timeout of 10, and the product stays within a 32-bit int.
  for (int i = 0; i < 100000; ++i)
    text += R"({"outcome": ")" + std::string(i % 7 == 0 ? "timed_out" : "solved") +
            R"(", "solver": ")" + solvers[i % 2] + R"(", "instance": "set/f)" +
            std::to_string(i / 2 % 10) + "/i" + std::to_string(i / 20) + R"(.cnf", "seed": ")" +
            std::to_string(i / 2 % 2) +
            R"(", "num_variables": 50, "num_clauses": 218, "timeout": 10, "wall_seconds": )" +
            std::to_string(0.001 * (1 + (i * 7919) % 9973)) + "}\n";
  const RunSet set = runs_of(text);
  const std::string page = page_of(set);
  // 4u << 20 is 4 MiB, about 42 bytes for each run, so a page that wrote out every run in full
  // would not fit.
  EXPECT_LT(page.size(), 4u << 20);
  // The tables keep every run: 10 families x 2 configurations, and the totals.
  EXPECT_NE(page.find("<tr class=\"total\"><td>all families</td><td>vorant</td><td>50000</td>"),
            std::string::npos);
  EXPECT_NE(page.find("The first 1000 of 50000 instances are listed"), std::string::npos);
}

TEST(ChooseScatter, TakesNumbersOrLabelsAndSaysWhatItKnows) {
  const RunSet set = runs_of(
      R"({"outcome": "solved", "num_variables": 1, "num_clauses": 1, "wall_seconds": 1, "hyperparameters": "{\"a\":1,\"b\":2}"})"
      "\n"
      R"({"outcome": "solved", "num_variables": 1, "num_clauses": 1, "wall_seconds": 1, "hyperparameters": null})"
      "\n"
      R"({"outcome": "solved", "num_variables": 1, "num_clauses": 1, "wall_seconds": 1, "solver": "cadical"})"
      "\n");
  ASSERT_EQ(set.configurations[0].label, "vorant a=1 b=2");
  using Pair = std::pair<std::size_t, std::size_t>;
  struct Case {
    std::optional<std::string> choice;
    std::optional<Pair> pair;
  };
  const Case cases[] = {
      {std::nullopt, Pair{0, 1}},
      {"3,1", Pair{2, 0}},
      {"cadical,vorant (defaults)", Pair{2, 1}},
      {"vorant a=1 b=2,cadical", Pair{0, 2}},
      {"1,1", std::nullopt},
      {"4,1", std::nullopt},
      {"vorant,cadical", std::nullopt}, // two configurations are the plug-in's
      {"cadical", std::nullopt},
  };
  for (const Case& c : cases) {
    const zun::Result<ScatterPair> choice = choose_scatter(set, c.choice);
    ASSERT_EQ(choice.has_value(), c.pair.has_value()) << c.choice.value_or("default");
    if (c.pair)
      EXPECT_EQ(*choice, c.pair) << c.choice.value_or("default");
    else
      EXPECT_NE(choice.failure().message.find("1 vorant a=1 b=2; 2 vorant (defaults); 3 cadical"),
                std::string::npos)
          << choice.failure().message;
  }
  const RunSet one = runs_of(fixtures::sample_results());
  EXPECT_EQ(*choose_scatter(one, std::nullopt), std::nullopt);
  const zun::Result<ScatterPair> refused = choose_scatter(one, "1,2");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.failure().message.find("only one configuration"), std::string::npos);
}

TEST(RunsCsv, WritesOneQuotedRowPerRun) {
  const auto records = records_of(
      R"({"outcome": "solved", "num_variables": 10, "clauses_per_thousand_variables": 4200, "wall_seconds": 0.1, "seed": "3", "fuel_budget": 5, "fuel_used": 4, "hyperparameters": "{\"a\":1,\"b\":\"x\"}"})"
      "\n"
      R"({"outcome": "timed_out", "solver": "cadical", "instance": "s/a,b.cnf", "family": "s", "num_variables": 50, "num_clauses": 218, "wall_seconds": 5.02, "timeout": 5, "cpu_seconds": 4.9, "max_rss_bytes": 1000})"
      "\n"
      R"({"outcome": "solved", "num_variables": 10, "clauses_per_thousand_variables": 4200, "wall_seconds": 0.25, "seed": "3", "fuel_budget": 5, "fuel_used": 4, "hyperparameters": "{\"a\":1,\"b\":\"x\"}", "cpu_seconds": 0.5, "portfolio": {"workers": 4, "worker": 2, "seed": ")" +
      std::string(64, 'c') +
      R"(", "cpu_seconds": 1.75}})"
      "\n");
  const std::string csv = runs_csv(records);
  std::istringstream lines(csv);
  std::string header, first, second, third, extra;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  EXPECT_FALSE(std::getline(lines, extra));
  // Scripts read the columns by position: new ones only ever go at the end.
  EXPECT_EQ(header, "configuration,solver,hyperparameters,fuel_budget,family,instance,"
                    "instance_sha256,seed,num_variables,clauses_per_thousand_variables,outcome,"
                    "verdict,wall_seconds,cpu_seconds,max_rss_bytes,fuel_used,timeout,"
                    "zun_version,plugin_sha256,portfolio_workers,portfolio_worker,portfolio_seed,"
                    "portfolio_cpu_seconds,restarts_runs,restarts_seed,restarts_cpu_seconds,"
                    "restarts_fuel_limit");
  EXPECT_EQ(first,
            "vorant 1 worker,vorant,\"{\"\"a\"\":1,\"\"b\"\":\"\"x\"\"}\",5,generated n = 10,"
            "\"n = 10, clauses per variable = 4.2, seed 3\",,3,10,4200,solved,solved,0.1,,,"
            "4,,,,,,,,,,,");
  EXPECT_EQ(second, "cadical,cadical,,,s,\"s/a,b.cnf\",,,50,,timed_out,timed out,5.02,4.9,1000,,"
                    "5,,,,,,,,,,");
  // A portfolio's run is a configuration of its own, its last four fields the portfolio's.
  EXPECT_EQ(third,
            "vorant 4 workers,vorant,\"{\"\"a\"\":1,\"\"b\"\":\"\"x\"\"}\",5,generated n = 10,"
            "\"n = 10, clauses per variable = 4.2, seed 3\",,3,10,4200,solved,solved,0.25,"
            "0.5,,4,,,,4,2," +
                std::string(64, 'c') + ",1.75,,,,");
  // A sequence of restarts: its last four fields, the runs, the reported seed, the CPU time of
  // all and the fuel limit (empty where none was recorded).
  for (const auto& [limit, cell] : {std::pair{R"(, "fuel_limit": 900)", "900"},
                                    std::pair{R"(, "fuel_limit": null)", ""}, std::pair{"", ""}}) {
    const std::string restarted = runs_csv(records_of(
        R"({"outcome": "solved", "num_variables": 10, "clauses_per_thousand_variables": 4200, "wall_seconds": 2, "seed": "4", "restarts": {"runs": 3, "seed": ")" +
        std::string(64, 'd') + R"(", "cpu_seconds": 1.5)" + limit + "}}\n"));
    const std::string row = restarted.substr(restarted.find('\n') + 1);
    EXPECT_EQ(row.substr(row.find(",solved,solved,")),
              ",solved,solved,2,,,,,,,,,,,3," + std::string(64, 'd') + ",1.5," + cell + "\n")
        << row;
  }
}

// A text cell that a spreadsheet would run as a formula starts with ' instead; numbers (a
// negative fuel budget) stay numbers.
TEST(RunsCsv, CellsThatWouldStartAFormulaAreText) {
  struct Case {
    std::string solver, family, instance;
    std::string expected; // the row's first six cells
  };
  const Case cases[] = {
      {"=HYPERLINK(1)", "+fam", "-rf.cnf", "'=HYPERLINK(1),'=HYPERLINK(1),,,'+fam,'-rf.cnf"},
      {"@SUM(A1)", "\tfam", "=1,2.cnf", "'@SUM(A1),'@SUM(A1),,,'\tfam,\"'=1,2.cnf\""},
      {"plain", "fam=x", "a-b.cnf", "plain,plain,,,fam=x,a-b.cnf"},
  };
  for (const Case& c : cases) {
    const std::string line = fmt::format(
        R"({{"outcome": "solved", "solver": {}, "family": {}, "instance": {}, "num_variables": 1, "num_clauses": 1, "wall_seconds": 1}})",
        nlohmann::json(c.solver).dump(), nlohmann::json(c.family).dump(),
        nlohmann::json(c.instance).dump());
    const std::string csv = runs_csv(records_of(line + "\n"));
    const std::string row = csv.substr(csv.find('\n') + 1);
    EXPECT_EQ(row.rfind(c.expected + ",", 0), 0u) << row;
  }
}

TEST(RenderChart, MovesALongLegendIntoATableBesideThePlot) {
  // Tries both sides of the boundary: exactly at the limit the legend stays in the plot, and one
  // entry more moves it into the table.
  for (std::size_t entries : {legend_in_plot_limit, legend_in_plot_limit + 1}) {
    Chart chart{"legend", {"x"}, {"y"}, {}, false, ""};
    for (std::size_t i = 0; i < entries; ++i)
      chart.series.push_back({"series " + std::to_string(i), {{1, 1.0 * i}, {2, 2.0 * i}}, {}});
    const std::string html = render_chart(chart, 1200, 480);
    const bool table = entries > legend_in_plot_limit;
    EXPECT_EQ(count(html, "<table class=\"legend\">"), table ? 1u : 0u);
    // The class is counted in either form, so no entry may be lost or doubled by the move. The
    // next check counts only the SVG groups, which must vanish once the table is used.
    EXPECT_EQ(count(html, "class=\"legend-entry\""), entries);
    EXPECT_EQ(count(html, "<g class=\"legend-entry\""), table ? 0u : entries);
  }
}

TEST(RenderChart, ShortensLongLegendNamesAndKeepsThemInATooltip) {
  const std::string name(300, 'x');
  const Chart chart{"long", {"x"}, {"y"}, {{name, {{1, 1.0}, {2, 2.0}}, {}}}, false, ""};
  const std::string html = render_chart(chart, 1200, 480);
  EXPECT_NE(html.find("<title>" + name + "</title>"), std::string::npos);
  // The visible text must end in an ellipsis right after the shortened name, while the tooltip
  // above holds all 300 characters.
  EXPECT_NE(html.find("xxx…</text>"), std::string::npos);
}

// The values reach from 0 almost to the largest double, where computing a range or a step can
// overflow to infinity. One point has a NaN for y and another an infinite x, which makes the two
// points left out; the zero on the y axis is not counted among them.
TEST(RenderChart, CapsTheTicksOfHugeRangesAndLeavesOutWhatCannotBeDrawn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Chart chart{"huge",
                    {"x"},
                    {"wall time (s)", Axis::log_when_spread},
                    {{"s", {{1, 0.0}, {2, 1.79e308}, {3, nan}, {inf, 4}}, {}}},
                    false,
                    ""};
  const std::string html = render_chart(chart, 1200, 480);
  // The class is matched without its closing quote, so labels with further classes count as well.
  // The factor 2 is for the two axes.
  EXPECT_LE(count(html, "class=\"tick-label"), 2u * std::size_t(max_ticks));
  EXPECT_EQ(html.find("inf"), std::string::npos);
  EXPECT_NE(html.find("2 points left out: not a finite number"), std::string::npos);
}

TEST(RenderChart, LabelsAxesOfLargeNearlyEqualValuesWithFewTicks) {
  // Points 256 apart near 1e18, where doubles lie 128 apart: a tick step of 50 cannot be added.
  const Chart chart{"near", {"x"}, {"y"}, {{"s", {{1e18, 1.0}, {1e18 + 256, 2.0}}, {}}}, false, ""};
  const std::string html = render_chart(chart, 400, 300);
  // Covers the tick labels together with titles and axis labels. Ticks whose step rounds away when
  // added would repeat without end or pile up here.
  EXPECT_LT(count(html, "<text "), 40u);
  EXPECT_EQ(count(html, "<polyline "), 1u);
}

TEST(RenderChart, ThinsLongSeriesToWhatThePixelsCanShow) {
  Series line{"many", {}, {}};
  for (int k = 1; k <= 100000; ++k)
    line.points.emplace_back(k, 0.001 * k);
  const std::string svg = render_chart({"long", {"x"}, {"y"}, {line}, false, ""}, 1200, 480);
  EXPECT_EQ(count(svg, "<circle "), 0u);
  const std::size_t start = svg.find("points=\"");
  // The attribute's opening text is 8 characters long, so the search for the closing quote starts
  // just behind it. Each point is written with one comma, which makes the commas a count of
  // points.
  const std::string points = svg.substr(start, svg.find('"', start + 8) - start);
  EXPECT_LT(count(points, ","), 3000u); // about one point per pixel of the plot's width
  EXPECT_LT(svg.size(), 80000u);

  // The remainders by 997 and 991 do not repeat as a pair within 100000 steps, so all points
  // differ. Fewer dots than points therefore means that distinct points sharing a pixel were
  // merged, not that duplicates were dropped.
  Series scatter{"dots", {}, {}, false};
  for (int k = 1; k <= 100000; ++k)
    scatter.points.emplace_back(1 + k % 997, 1 + (k * 7919) % 991);
  const std::string dots = render_chart(
      {"dots", {"x", Axis::logarithmic}, {"y", Axis::logarithmic}, {scatter}, true, ""}, 1200, 600);
  EXPECT_EQ(count(dots, "<circle "), 0u);
  EXPECT_LT(count(dots, "h0"), 100000u); // one dot per pixel
  EXPECT_LT(dots.size(), 1500000u);

  // A short series keeps a marker for each of its points; the 100000 points above had none.
  line.points.resize(300);
  const std::string few = render_chart({"few", {"x"}, {"y"}, {line}, false, ""}, 1200, 480);
  EXPECT_EQ(count(few, "<circle "), 300u);
}

// Pins where the notation changes: 999999 is written out, but 1234567 turns into 1.235e6, rounded
// to four significant digits. On the small side 0.001 stays plain and 0.00001 becomes 1e-5.
TEST(FormatNumber, ReadsAsPeopleWriteNumbers) {
  EXPECT_EQ(format_number(0), "0");
  EXPECT_EQ(format_number(4.267), "4.267");
  EXPECT_EQ(format_number(0.25), "0.25");
  EXPECT_EQ(format_number(999999), "999999");
  EXPECT_EQ(format_number(1234567), "1.235e6");
  EXPECT_EQ(format_number(1e7), "1e7");
  EXPECT_EQ(format_number(-2.5e9), "-2.5e9");
  EXPECT_EQ(format_number(0.001), "0.001");
  EXPECT_EQ(format_number(0.00001), "1e-5");
}

TEST_F(ReportFiles, MakesThePageAndTheCsvOfAFile) {
  const auto input = write("runs.jsonl", fixtures::sample_results());
  const ReportTexts texts = report_of({{input}, std::nullopt, true, std::nullopt});
  ASSERT_FALSE(texts.page.empty());
  EXPECT_NE(texts.page.find("<h1>Zun report: runs.jsonl</h1>"), std::string::npos);
  EXPECT_EQ(texts.page.substr(texts.page.size() - 15), "</body></html>\n");
  EXPECT_EQ(count(csv_of(texts), "\n"), 1u + 64u);
  EXPECT_FALSE(report_of({{input}, std::nullopt, false, std::nullopt}).write_csv);
}

// The CSV file is written from a second reading of the files: a run appended since is not in it
// (the page does not have it either), and a file whose runs changed is refused, not mixed in.
TEST_F(ReportFiles, TheCsvFileIsOfTheRunsThePageShows) {
  const std::string runs = fixtures::sample_results();
  const auto input = write("runs.jsonl", runs);
  const ReportTexts texts = report_of({{input}, std::nullopt, true, std::nullopt});
  ASSERT_FALSE(texts.page.empty());
  const std::string before = csv_of(texts);
  EXPECT_EQ(count(before, "\n"), 1u + 64u);
  std::ofstream(input, std::ios::app) << runs.substr(0, runs.find('\n') + 1);
  EXPECT_EQ(csv_of(texts), before) << "a run appended after the page was made";

  std::string changed = runs;
  const std::size_t at = changed.rfind("\"wall_seconds\": ") + 16;
  changed.replace(at, changed.find(',', at) - at, "9.5");
  write("runs.jsonl", changed);
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  std::string why;
  EXPECT_FALSE(texts.write_csv(out, why));
  std::fclose(out);
  std::free(data);
  EXPECT_EQ(why.rfind(input + " changed while the report was made (its run at 64 ", 0), 0u) << why;
}

TEST_F(ReportFiles, DrawsSeveralFilesTogetherAndNotesATornLastLine) {
  std::string vorant, others;
  std::istringstream lines(fixtures::structured_results());
  for (std::string line; std::getline(lines, line);)
    (line.find("\"solver\": \"vorant\"") != std::string::npos ? vorant : others) += line + "\n";
  const auto first = write("vorant.jsonl", vorant);
  const auto second = write("others.jsonl", others + "{\"outcome\": \"sol");
  const ReportTexts texts = report_of({{first, second}, "minisat,1", false, std::nullopt});
  ASSERT_FALSE(texts.page.empty());
  EXPECT_NE(texts.page.find("<h1>Zun report: vorant.jsonl, others.jsonl</h1>"), std::string::npos);
  EXPECT_NE(texts.page.find("216 runs,"), std::string::npos);
  EXPECT_NE(texts.page.find("Median wall time per instance: minisat against vorant"),
            std::string::npos);
  EXPECT_NE(texts.page.find("<li>" + second + ":145: dropped a half-written last line"),
            std::string::npos);
}

TEST_F(ReportFiles, SaysWhatWentWrong) {
  const auto good = write("good.jsonl", fixtures::sample_results());
  const auto empty = write("empty.jsonl", "\n\n");
  const auto broken =
      write("broken.jsonl", fixtures::sample_results() + "{\n" + fixtures::sample_results());
  const std::string missing = dir_ / "missing.jsonl";
  const std::string no_shards = dir_ / "no shards";
  std::filesystem::create_directories(no_shards);
  struct Case {
    std::vector<std::string> inputs;
    std::optional<std::string> scatter;
    std::string error;
  };
  const Case cases[] = {
      {{missing}, {}, missing + ": cannot read: "},
      {{good, missing}, {}, missing + ": cannot read: "},
      // A folder is read as its shards (*.jsonl in name order): broken.jsonl comes first.
      {{dir_}, {}, broken + ":65: invalid JSON"},
      {{no_shards}, {}, no_shards + " holds no results file (*.jsonl)"},
      {{empty}, {}, empty + ": no runs to report"},
      {{good, broken}, {}, broken + ":65: invalid JSON"},
      {{good}, "1,2", "--scatter 1,2: the runs hold only one configuration"},
  };
  for (const Case& c : cases) {
    const zun::Result<ReportTexts> made = make_report({c.inputs, c.scatter, true, std::nullopt});
    ASSERT_FALSE(made) << c.error;
    EXPECT_EQ(made.failure().message.rfind(c.error, 0), 0u) << made.failure().message;
    EXPECT_EQ(made.failure().exit_status, zun::exit_bad_input) << c.error;
  }
}

// By default the scatter compares the two configurations that ran the most instances in common,
// whatever the order they come in.
TEST(ChooseScatter, DefaultsToTheTwoConfigurationsWithTheMostInstancesInCommon) {
  const auto run = [](const char* solver, const char* instance) {
    return R"({"outcome": "solved", "solver": ")" + std::string(solver) + R"(", "instance": ")" +
           instance +
           R"(", "num_variables": 1, "num_clauses": 1, "wall_seconds": 1})"
           "\n";
  };
  const RunSet set = runs_of(run("P", "a.cnf") + run("P", "b.cnf") + run("Q", "c.cnf") +
                             run("Q", "a.cnf") + run("R", "a.cnf") + run("R", "b.cnf"));
  EXPECT_EQ(*choose_scatter(set, std::nullopt), (std::pair<std::size_t, std::size_t>{0, 2}));
}

// Each point's tooltip tells that point's figures: the k-th run or instance of its own series,
// whichever series of the scatter it fell in.
TEST(RenderChart, EachTooltipTellsItsOwnPoint) {
  const auto run = [](const char* solver, const char* instance, const char* outcome, double seconds,
                      unsigned fuel) {
    return fmt::format(
        R"({{"outcome": "{}", "solver": "{}", "instance": "{}", "num_variables": 1, )"
        R"("num_clauses": 1, "wall_seconds": {}, "fuel_used": {}}})"
        "\n",
        outcome, solver, instance, seconds, fuel);
  };
  const RunSet set =
      runs_of(run("P", "a.cnf", "solved", 1, 100) + run("P", "b.cnf", "solved", 3, 300) +
              run("P", "c.cnf", "unsolved", 5, 500) + run("Q", "a.cnf", "solved", 2, 200) +
              run("Q", "b.cnf", "unsolved", 4, 400) + run("Q", "c.cnf", "unsolved", 6, 600) +
              run("P", "d.cnf", "solved", 0.5, 50) + run("Q", "d.cnf", "solved", 0.25, 25));
  const InstanceSet instances = group_instances(set);
  const auto tooltips = [](const Chart& chart) {
    const std::string html = render_chart(chart, 1200, 480);
    std::vector<std::string> found;
    for (std::size_t at = html.find("<title>"); at != std::string::npos;
         at = html.find("<title>", at + 1))
      found.push_back(html.substr(at + 7, html.find("</title>", at) - at - 7));
    return found;
  };
  const auto has = [](const std::vector<std::string>& found, const std::string& text) {
    return std::find(found.begin(), found.end(), text) != found.end();
  };
  const struct {
    Chart chart;
    std::vector<std::string> expected;
  } rows[] = {
      {runtime_cdf_chart(set, std::nullopt),
       {"P: 25 % decided within 0.5 s", "P: 50 % decided within 1 s", "P: 75 % decided within 3 s",
        "Q: 25 % decided within 0.25 s", "Q: 50 % decided within 2 s"}},
      {fuel_chart(set),
       {"P: 1 solved within 50 fuel", "P: 3 solved within 300 fuel",
        "Q: 2 solved within 200 fuel"}},
      {cactus_chart(set, instances, family_groups(set, std::nullopt)[0]),
       {"P: 1 instances decided within 0.5 s (median of their seeds)",
        "P: 3 instances decided within 3 s (median of their seeds)",
        "Q: 2 instances decided within 2 s (median of their seeds)",
        "virtual best solver: 3 instances decided within 3 s"}},
      {scatter_chart(set, instances, 0, 1),
       {"a.cnf: P 1/1 decided, median 1 s; Q 1/1 decided, median 2 s",
        "d.cnf: P 1/1 decided, median 0.5 s; Q 1/1 decided, median 0.25 s",
        "b.cnf: P 1/1 decided, median 3 s; Q 0/1 decided, median undecided",
        "c.cnf: P 0/1 decided, median undecided; Q 0/1 decided, median undecided"}},
  };
  for (const auto& row : rows) {
    const std::vector<std::string> found = tooltips(row.chart);
    for (const std::string& text : row.expected)
      EXPECT_TRUE(has(found, text)) << row.chart.title << ": no tooltip " << text;
  }
}

// The scatter's plot is square, its axes start at the decade of the fastest median and end at
// the timeout, and the border is labelled as the timeout on both axes.
TEST(RenderChart, DrawsTheScatterSquareWithItsTimeoutBorderLabelled) {
  const RunSet set = runs_of(fixtures::structured_results());
  const InstanceSet instances = group_instances(set); // its tooltips read them as they are drawn
  const Chart chart = scatter_chart(set, instances, 0, 1);
  ASSERT_TRUE(chart.square);
  const std::string html = render_chart(chart, 1200, 640);
  const std::size_t plot = html.find("class=\"plot-area\"");
  ASSERT_NE(plot, std::string::npos);
  const std::size_t rect = html.rfind("<rect", plot);
  const auto attribute = [&](const std::string& name) {
    const std::size_t at = html.find(name + "=\"", rect) + name.size() + 2;
    return std::stod(html.substr(at, html.find('"', at) - at));
  };
  EXPECT_NEAR(attribute("width"), attribute("height"), 1.0);
  EXPECT_EQ(count(html, "class=\"limit\""), 2u);
  EXPECT_EQ(count(html, ">timeout 5 s</text>"), 2u);
  EXPECT_NE(html.find("max-width: "), std::string::npos);
  // The fastest median of the fixture is a few milliseconds: the axes start at 10⁻³.
  EXPECT_NE(html.find("text-anchor=\"middle\">10⁻³</text>"), std::string::npos);
  EXPECT_EQ(html.find(">10⁻⁴<"), std::string::npos);
}

// Every chart of the page is also a standalone SVG file, named by what it draws, with a button
// on the page that saves it; a long legend is drawn inside the file.
TEST_F(ReportFiles, GivesEveryChartAsAStandaloneSvg) {
  const auto input = write("runs.jsonl", fixtures::structured_results());
  const ReportTexts texts = report_of({{input}, std::nullopt, false, 1u});
  ASSERT_FALSE(texts.page.empty());
  std::vector<std::string> names;
  for (const Figure& figure : texts.figures) {
    names.push_back(figure.file_name);
    EXPECT_EQ(figure.svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=", 0), 0u);
    EXPECT_EQ(figure.svg.substr(figure.svg.size() - 7), "</svg>\n");
    EXPECT_EQ(count(figure.svg, "<svg"), 1u);
    EXPECT_EQ(count(texts.page, "data-file=\"" + figure.file_name + "\""), 1u) << figure.file_name;
  }
  // --group-depth 1: the two structured families are one group.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "cactus-all.svg", "cactus-flat30.svg", "cactus-structured.svg",
                       "cactus-uf50.svg", "cactus-uf100.svg", "cactus-uuf50.svg", "runtime-cdf.svg",
                       "scatter-vorant-cadical.svg", "fuel.svg"}));

  std::string many;
  for (int c = 0; c < 12; ++c)
    many += R"({"outcome": "solved", "solver": "s)" + std::to_string(c) +
            R"(", "instance": "a.cnf", "num_variables": 1, "num_clauses": 1, "wall_seconds": 1})"
            "\n";
  const ReportTexts long_legend =
      report_of({{write("many.jsonl", many)}, std::nullopt, false, std::nullopt});
  ASSERT_FALSE(long_legend.page.empty());
  EXPECT_NE(long_legend.page.find("<table class=\"legend\">"), std::string::npos);
  // Its button saves the drawing with the legend inside, kept in a template beside it.
  EXPECT_EQ(count(long_legend.page, "<template class=\"figure-file\">"), 2u); // cactus, CDF
  const std::size_t saved = long_legend.page.find("<template class=\"figure-file\">");
  EXPECT_EQ(
      count(long_legend.page.substr(saved, long_legend.page.find("</template>", saved) - saved),
            "<g class=\"legend-entry\""),
      13u);
  // Twelve configurations and the virtual best solver.
  EXPECT_EQ(count(long_legend.figures[0].svg, "<g class=\"legend-entry\""), 13u);
}

// The provenance takes machine, date, job slots and the contenders' commands and versions from
// the sweeps' headers; headers together at the top of a file (a merged one) cover its runs
// together; runs without one are said to have none, and the report's own machine is named for
// them.
TEST_F(ReportFiles, ProvenanceComesFromTheSweepHeaders) {
  const auto header = [](const std::string& cpu, const std::string& started, int jobs) {
    return R"({"sweep": {"started": ")" + started + R"(", "jobs": )" + std::to_string(jobs) +
           R"(, "machine": {"cpu_model": ")" + cpu +
           R"(", "cores": 16, "memory_bytes": 34359738368}, "contender_input": "file", )"
           R"("solvers": [{"name": "vorant", "command": null, "version": null}, )"
           R"({"name": "cadical", "command": "cadical -q", "version": "cadical 1.9.5"}]}})"
           "\n";
  };
  const auto run = [](const char* solver, const char* instance) {
    return R"({"outcome": "solved", "solver": ")" + std::string(solver) + R"(", "instance": ")" +
           instance +
           R"(", "num_variables": 1, "num_clauses": 1, "wall_seconds": 1})"
           "\n";
  };
  const std::string swept =
      write("swept.jsonl", header("CPU A", "2027-01-04T10:00:00Z", 8) +
                               header("CPU B", "2027-01-05T10:00:00Z", 4) + run("vorant", "a.cnf") +
                               run("cadical", "a.cnf"));
  const ReportTexts texts = report_of({{swept}, std::nullopt, false, std::nullopt});
  ASSERT_FALSE(texts.page.empty());
  EXPECT_NE(row(texts.page, "2</td>")
                .find("<td class=\"text\">cadical -q</td><td class=\"text\">cadical 1.9.5</td>"
                      "<td class=\"text\">CPU A, 16 cores, 32 GiB memory; CPU B, 16 cores, 32 "
                      "GiB memory</td><td class=\"text\">2027-01-04; 2027-01-05</td><td "
                      "class=\"text\">4; 8</td>"),
            std::string::npos)
      << row(texts.page, "2</td>");
  EXPECT_NE(texts.page.find("as the sweeps recorded them"), std::string::npos);
  EXPECT_EQ(texts.page.find("not recorded with"), std::string::npos);

  // A second file without a header: its runs have none.
  const std::string bare = write("bare.jsonl", run("minisat", "a.cnf"));
  const ReportTexts both = report_of({{swept, bare}, std::nullopt, false, std::nullopt});
  ASSERT_FALSE(both.page.empty());
  EXPECT_NE(both.page.find("Machine: not recorded with some of the runs; the machine writing "
                           "this report is "),
            std::string::npos);
  EXPECT_NE(row(both.page, "3</td>").find("<td class=\"text\">not recorded</td>"),
            std::string::npos)
      << row(both.page, "3</td>");

  // A file whose first run repeats a case of the first file: the repeat is dropped, and its
  // header still covers the run after it.
  const std::string repeat =
      R"({"outcome": "solved", "solver": "vorant", "instance": "a.cnf", "instance_sha256": ")" +
      std::string(64, 'a') +
      R"(", "seed": "1", "num_variables": 1, "num_clauses": 1, )"
      R"("wall_seconds": 1})"
      "\n";
  const std::string first = write("first.jsonl", repeat);
  const std::string later = write("later.jsonl", header("CPU C", "2027-01-06T10:00:00Z", 2) +
                                                     repeat + run("minisat", "b.cnf"));
  const ReportTexts deduplicated = report_of({{first, later}, std::nullopt, false, std::nullopt});
  ASSERT_FALSE(deduplicated.page.empty());
  EXPECT_NE(row(deduplicated.page, "1</td>").find("<td class=\"text\">not recorded</td>"),
            std::string::npos)
      << row(deduplicated.page, "1</td>");
  EXPECT_NE(row(deduplicated.page, "2</td>").find("CPU C, 16 cores"), std::string::npos)
      << row(deduplicated.page, "2</td>");
}

// Runs go into the report as each file is read (one file at a time) or after a window of files
// read together: either way a claim of unsatisfiability turns wrong when a later file solves its
// instance, a run that never started joins a configuration first seen in a later file, and a
// header in the middle of a file covers the runs after it only.
TEST_F(ReportFiles, FilesReadOneAtATimeOrTogetherMakeTheSameReport) {
  const auto header = [](const std::string& cpu) {
    return R"({"sweep": {"started": "2027-01-04T10:00:00Z", "jobs": 2, "machine": {"cpu_model": ")" +
           cpu +
           R"(", "cores": 4, "memory_bytes": 8589934592}, "contender_input": "file", "solvers": []}})"
           "\n";
  };
  const auto run = [](const std::string& outcome, const std::string& solver,
                      const std::string& instance, const std::string& more) {
    return R"({"outcome": ")" + outcome + R"(", "solver": ")" + solver + R"(", "instance": ")" +
           instance + R"(", "instance_sha256": ")" + std::string(64, instance[0]) +
           R"(", "seed": "1", "num_variables": 1, "num_clauses": 1, "wall_seconds": 1)" + more +
           "}\n";
  };
  const std::vector<std::string> inputs{
      write("one.jsonl", header("CPU A") + run("invalid_input", "vorant", "c.cnf", "") +
                             run("unsatisfiable", "cadical", "b.cnf", "")),
      write("two.jsonl", run("solved", "vorant", "a.cnf",
                             R"(, "fuel_budget": 100, "hyperparameters": "{\"p\":1}")") +
                             header("CPU B") +
                             run("solved", "vorant", "b.cnf",
                                 R"(, "fuel_budget": 100, "hyperparameters": null)")),
      write("three.jsonl", run("solved", "minisat", "b.cnf", "")),
  };
  const ReportTexts alone = report_of({inputs, std::nullopt, true, std::nullopt, 1});
  const ReportTexts together = report_of({inputs, std::nullopt, true, std::nullopt, 3});
  ASSERT_FALSE(alone.page.empty());
  ASSERT_FALSE(together.page.empty());
  EXPECT_EQ(alone.page, together.page);
  EXPECT_EQ(csv_of(alone), csv_of(together));
  std::istringstream lines(csv_of(alone));
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);)
    rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1].substr(0, rows[1].find(",c.cnf,")), "vorant p=1,vorant,\"{\"\"p\"\":1}\",100,.")
      << rows[1];
  EXPECT_NE(rows[2].find(",unsatisfiable,wrong,"), std::string::npos) << rows[2];
  // The first header covers the first file (cadical, and vorant's run that never started); the
  // second, the last run of the second file only (vorant's defaults).
  EXPECT_NE(row(alone.page, "1</td>").find("CPU A, 4 cores"), std::string::npos)
      << row(alone.page, "1</td>");
  EXPECT_NE(row(alone.page, "2</td>").find("CPU A, 4 cores"), std::string::npos);
  EXPECT_EQ(row(alone.page, "2</td>").find("CPU B"), std::string::npos)
      << row(alone.page, "2</td>");
  EXPECT_NE(row(alone.page, "3</td>").find("CPU B, 4 cores"), std::string::npos)
      << row(alone.page, "3</td>");
  EXPECT_NE(alone.page.find("Machine: not recorded with some of the runs"), std::string::npos);
}
