// The page itself and write_report's handling of files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "report/report.hpp"
#include "report/svg.hpp"
#include "sample_results.hpp"

using namespace zun::report;

namespace {

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

std::vector<zun::results::RunRecord> sample_runs() {
  std::istringstream input(fixtures::sample_results());
  return zun::results::read_results(input, "sample").runs;
}

// A directory of its own for each test, removed afterwards.
class ReportFiles : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zun_report_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  std::filesystem::path dir_;
};

} // namespace

TEST(RenderReport, DrawsThreeChartsWithOneSeriesPerSize) {
  const std::string page = render_report(sample_runs(), "sweep.jsonl");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(count(page, "<svg "), 3u);
  EXPECT_EQ(count(page, "<polyline "), 6u); // 2 sizes on each of the 3 charts
  EXPECT_NE(page.find("Solve rate against clauses per variable"), std::string::npos);
  EXPECT_NE(page.find("Runs solved against wall time"), std::string::npos);
  EXPECT_NE(page.find("Runs solved against fuel"), std::string::npos);
  EXPECT_NE(page.find("n = 100, 4.267 clauses per variable: 4 of 8 solved"), std::string::npos);
  EXPECT_EQ(count(page, "<tr>"), 1u + 8u); // header and one row per difficulty
  // Self-contained: nothing is fetched.
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_EQ(page.find("href="), std::string::npos);
}

TEST(RenderReport, EscapesEverythingTheResultsSay) {
  std::vector<zun::results::RunRecord> runs = sample_runs();
  runs[0].outcome = "<script>alert('x')</script>";
  const std::string page = render_report(runs, "a&b<\".jsonl");
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; 1"), std::string::npos);
  EXPECT_NE(page.find("a&amp;b&lt;&quot;.jsonl"), std::string::npos);
  EXPECT_EQ(count(page, "<script>"), 1u); // the page's own
}

TEST(RenderReport, ChartsWithoutSolvedRunsSaySoInsteadOfDrawingNothing) {
  std::vector<zun::results::RunRecord> runs = sample_runs();
  for (zun::results::RunRecord& run : runs)
    run.outcome = "fuel_exhausted";
  const std::string page = render_report(runs, "dry");
  EXPECT_EQ(count(page, "no runs to show"), 2u); // both cactus plots
  EXPECT_EQ(count(page, "<polyline "), 2u);      // the solve rates, all at 0
}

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

TEST_F(ReportFiles, WritesThePageAndNothingElse) {
  const auto input = write("runs.jsonl", fixtures::sample_results());
  const auto output = dir_ / "report.html";
  ASSERT_EQ(write_report(input, output), std::nullopt);
  std::ifstream page(output);
  std::stringstream text;
  text << page.rdbuf();
  EXPECT_EQ(text.str(), render_report(sample_runs(), "runs.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "report.html.tmp"));
}

TEST_F(ReportFiles, SaysWhatWentWrong) {
  const auto good = write("good.jsonl", fixtures::sample_results());
  const auto empty = write("empty.jsonl", "\n\n");
  const auto broken = write("broken.jsonl", fixtures::sample_results() + "{\n");
  const auto output = dir_ / "report.html";
  struct Case {
    std::filesystem::path input, output;
    std::string error;
  };
  const Case cases[] = {
      {dir_ / "missing.jsonl", output, "cannot read " + (dir_ / "missing.jsonl").string()},
      {empty, output, empty.string() + ": no runs to report"},
      {broken, output, broken.string() + ":65: invalid JSON"},
      {good, dir_ / "no_such_dir" / "report.html", "cannot write "},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> error = write_report(c.input, c.output);
    ASSERT_TRUE(error.has_value()) << c.input;
    EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
    EXPECT_FALSE(std::filesystem::exists(output)) << c.input;
  }
}

TEST(RenderChart, LabelsAxesOfLargeNearlyEqualValuesWithFewTicks) {
  // Points 256 apart near 1e18, where doubles lie 128 apart: a tick step of 50 cannot be added.
  const Chart chart{"near", "x", "y", {{"s", {{1e18, 1.0}, {1e18 + 256, 2.0}}, {}}}, false, false};
  const std::string svg = render_chart(chart, 400, 300);
  EXPECT_LT(count(svg, "<text "), 40u);
  EXPECT_EQ(count(svg, "<polyline "), 1u);
}

TEST(RenderChart, ThinsALongSeriesToWhatThePixelsCanShow) {
  Series series{"many", {}, {}};
  for (int k = 1; k <= 100000; ++k)
    series.points.emplace_back(k, 0.001 * k);
  const Chart chart{"long", "x", "y", {series}, false, false};
  const std::string svg = render_chart(chart, 720, 420);
  EXPECT_EQ(count(svg, "<circle "), 0u);
  const std::size_t start = svg.find("points=\"");
  const std::string points = svg.substr(start, svg.find('"', start + 8) - start);
  EXPECT_LT(count(points, ","), 2000u); // about one point per pixel of the 498 px wide plot
  EXPECT_NE(points.find(" 570.0,36.0 "), std::string::npos); // the last point is kept
  EXPECT_LT(svg.size(), 60000u);

  series.points.resize(300);
  const std::string few = render_chart({"few", "x", "y", {series}, false, false}, 720, 420);
  EXPECT_EQ(count(few, "<circle "), 300u);
}
