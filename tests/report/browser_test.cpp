// The report as a browser shows it, in headless Chromium: a screenshot must show the series of
// the charts, the console must stay silent (the page logs nothing, so any message is a script
// error), and the page's own layout (element boxes read in the browser by layout_check.hpp)
// must keep every label and legend inside its chart with no two tick labels overlapping.
// Skipped when chromium is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "layout_check.hpp"
#include "png.hpp"
#include "report/report.hpp"
#include "report/svg.hpp"
#include "sample_results.hpp"

using namespace zun::report;

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Pixels within a few levels of a #rrggbb colour (line edges are blended with the background).
std::size_t pixels_near(const fixtures::Image& image, std::string_view colour) {
  const int want[3] = {std::stoi(std::string(colour.substr(1, 2)), nullptr, 16),
                       std::stoi(std::string(colour.substr(3, 2)), nullptr, 16),
                       std::stoi(std::string(colour.substr(5, 2)), nullptr, 16)};
  std::size_t found = 0;
  for (std::size_t p = 0; p + 2 < image.rgb.size(); p += 3)
    found += std::abs(image.rgb[p] - want[0]) <= 8 && std::abs(image.rgb[p + 1] - want[1]) <= 8 &&
             std::abs(image.rgb[p + 2] - want[2]) <= 8;
  return found;
}

// A folder of its own with a browser profile; the browser runs at the given window size.
class Browser : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "chromium is not installed; scripts/setup-browser installs it";
    dir_ = std::filesystem::temp_directory_path() /
           ("zun_report_browser_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty())
      std::filesystem::remove_all(dir_);
  }

  // Runs chromium on the page with `what` (--screenshot=FILE or --dump-dom); its standard
  // output goes to out, its log to log. The console must have stayed silent.
  void browse(const std::filesystem::path& page, const std::string& what, int width, int height,
              const std::string& out, const std::string& log) {
    const std::string command =
        "timeout 90 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
        "--enable-logging=stderr --v=0 --window-size=" +
        std::to_string(width) + "," + std::to_string(height) + " --user-data-dir='" +
        (dir_ / "profile").string() + "' " + what + " 'file://" + page.string() + "' >'" +
        (dir_ / out).string() + "' 2>'" + (dir_ / log).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir_ / log);
    std::istringstream lines(read_file(dir_ / log));
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << log << ": " << line;
  }

  // The report of these results, written as report.html, as a browser window of that size
  // shows its top.
  fixtures::Image screenshot_of(const std::string& results, int width, int height) {
    std::ofstream(dir_ / "runs.jsonl") << results;
    const zun::Result<ReportTexts> texts =
        make_report({{dir_ / "runs.jsonl"}, std::nullopt, false, std::nullopt});
    EXPECT_TRUE(texts) << texts.failure().message;
    std::ofstream(dir_ / "report.html") << (texts ? texts->page : "");
    browse(dir_ / "report.html", "--screenshot='" + (dir_ / "shot.png").string() + "'", width,
           height, "shot.out", "shot.log");
    return fixtures::read_png((dir_ / "shot.png").string());
  }

  // The report of these results with the layout check appended, laid out at `width`: the
  // check's lines.
  std::string layout_of(const std::string& results, int width,
                        std::optional<std::string> scatter = std::nullopt) {
    std::ofstream(dir_ / "runs.jsonl") << results;
    const auto page = dir_ / "report.html";
    zun::Result<ReportTexts> texts =
        make_report({{dir_ / "runs.jsonl"}, scatter, false, std::nullopt});
    if (!texts)
      return texts.failure().message;
    std::string& html = texts->page;
    html.insert(html.rfind("</body>"),
                "<script>" + std::string(fixtures::layout_check_script) + "</script>");
    std::ofstream(page) << html;
    browse(page, "--dump-dom", width, 1000, "dom.html", "dom.log");
    const std::string dom = read_file(dir_ / "dom.html");
    const std::size_t start = dom.find("<pre id=\"layout-check\">");
    if (start == std::string::npos)
      return "no layout check in the page";
    const std::size_t from = start + std::string("<pre id=\"layout-check\">").size();
    return dom.substr(from, dom.find("</pre>", from) - from);
  }

  std::filesystem::path dir_;
};

// Configurations enough for a legend table, with long labels.
std::string many_configurations() {
  std::string lines;
  for (unsigned c = 0; c < 12; ++c)
    for (unsigned seed = 0; seed < 20; ++seed)
      lines += R"({"outcome": "solved", "num_variables": 100, "clauses_per_thousand_variables": )" +
               std::to_string(3000 + 250 * (seed % 5)) + R"(, "wall_seconds": )" +
               std::to_string(0.0001 * (1 + seed) * (1 + c)) + R"(, "seed": ")" +
               std::to_string(seed) + R"(", "fuel_budget": 1000000, "fuel_used": )" +
               std::to_string(1000 * (seed + c)) +
               R"(, "hyperparameters": "{\"walk_probability\": 0.)" + std::to_string(c + 10) +
               R"(, \"restart_interval\": 100000, \"note\": \"a rather long setting\"}"})"
               "\n";
  return lines;
}

// Wall times from 0 to the largest doubles.
std::string huge_range() {
  std::string lines;
  for (const char* wall : {"0", "1e-300", "0.5", "1e100", "1.79e308"})
    lines +=
        R"({"outcome": "solved", "num_variables": 10, "clauses_per_thousand_variables": 4000, )"
        R"("wall_seconds": )" +
        std::string(wall) + "}\n";
  return lines;
}

} // namespace

TEST_F(Browser, ShowsTheChartsWithoutScriptErrors) {
  const fixtures::Image shot = screenshot_of(fixtures::sample_results(), 1600, 4200);
  browse(dir_ / "report.html", "--dump-dom", 1600, 4200, "dom.html", "dom.log");

  // The script ran to its end and wired every chart.
  EXPECT_NE(read_file(dir_ / "dom.html").find("data-charts=\"6\""), std::string::npos);
  ASSERT_EQ(shot.error, "");
  EXPECT_EQ(shot.width, 1600u);
  // The one configuration in every cactus plot and both sizes in the solve rate: lines through
  // several points, markers and the legend.
  EXPECT_GT(pixels_near(shot, series_colour(0)), 3000u);
  EXPECT_GT(pixels_near(shot, series_colour(1)), 800u);
}

// Each configuration keeps its colour in every chart: the contenders' colours show in the
// cactus plots, the run times and the scatter (where a point decided by one alone is in its
// colour), and no colour of a configuration the page does not have; the console stays silent.
TEST_F(Browser, ShowsEachConfigurationInItsOwnColour) {
  const fixtures::Image shot = screenshot_of(fixtures::satlib_like_results(), 1400, 5000);
  ASSERT_EQ(shot.error, "");
  for (std::size_t c = 0; c < 3; ++c)
    EXPECT_GT(pixels_near(shot, series_colour(c)), 2000u) << c;
  EXPECT_EQ(pixels_near(shot, series_colour(3)), 0u); // no fourth configuration
}

// Each chart's button hands the browser an SVG file of that name (the download itself is
// replaced by a record of it): a chart with its legend beside it saves the drawing with the
// legend inside.
TEST_F(Browser, EachButtonSavesItsChart) {
  std::string many;
  for (int c = 0; c < 12; ++c)
    many += R"({"outcome": "solved", "solver": "s)" + std::to_string(c) +
            R"(", "instance": "a.cnf", "num_variables": 1, "num_clauses": 1, "wall_seconds": 1})"
            "\n";
  std::ofstream(dir_ / "runs.jsonl") << many;
  zun::Result<ReportTexts> made =
      make_report({{dir_ / "runs.jsonl"}, std::nullopt, false, std::nullopt});
  ASSERT_TRUE(made) << made.failure().message;
  ReportTexts& texts = *made;
  texts.page.insert(
      texts.page.rfind("</body>"),
      "<script>var out = [];"
      "URL.createObjectURL = function (blob) { out.push('blob ' + blob.size); return 'blob:x'; };"
      "URL.revokeObjectURL = function () {};"
      "HTMLAnchorElement.prototype.click = function () { out.push('save ' + this.download); };"
      "document.querySelectorAll('button.download').forEach(function (b) { b.click(); });"
      "out.push('drawn ' + document.querySelector('figure.chart-box svg.chart').outerHTML.length);"
      "var p = document.createElement('pre'); p.id = 'saved'; p.textContent = out.join(' ');"
      "document.body.appendChild(p);</script>");
  std::ofstream(dir_ / "report.html") << texts.page;
  browse(dir_ / "report.html", "--dump-dom", 1400, 1000, "dom.html", "dom.log");
  const std::string dom = read_file(dir_ / "dom.html");
  const std::size_t start = dom.find("<pre id=\"saved\">");
  ASSERT_NE(start, std::string::npos);
  const std::string saved = dom.substr(start, dom.find("</pre>", start) - start);
  for (const char* file : {"save cactus-all.svg", "save runtime-cdf.svg", "save scatter-s0-s1.svg"})
    EXPECT_NE(saved.find(file), std::string::npos) << saved;
  // The cactus plot's file holds its thirteen legend entries besides what the page draws.
  const std::size_t blob = saved.find("blob ") + 5, drawn = saved.find("drawn ") + 6;
  EXPECT_GT(std::stoul(saved.substr(blob)), std::stoul(saved.substr(drawn)) + 13 * 100) << saved;
}

TEST_F(Browser, KeepsLabelsAndLegendsInsideTheirCharts) {
  struct Case {
    const char* name;
    std::string results;
    int width;
    std::size_t charts;
  };
  const Case cases[] = {
      {"structured sets", fixtures::structured_results(), 1400, 10},
      {"structured sets, narrow page", fixtures::structured_results(), 900, 10},
      {"generated sweep", fixtures::sample_results(), 1400, 6},
      {"twelve configurations", many_configurations(), 1400, 5},
      {"twelve configurations, narrow page", many_configurations(), 800, 5},
      {"wall times up to 1.79e308", huge_range(), 1400, 3},
      // 5 cactus plots, run times, scatter, fuel, and time and fuel of 3 instances' distributions.
      {"SATLIB-like sets, three solvers, ten seeds", fixtures::satlib_like_results(), 1400, 14},
      {"SATLIB-like sets, narrow page", fixtures::satlib_like_results(), 900, 14},
  };
  for (const Case& c : cases) {
    const std::string layout = layout_of(c.results, c.width);
    EXPECT_EQ(layout, "charts " + std::to_string(c.charts)) << c.name;
  }
}
