// The report as a browser shows it: headless Chromium renders the page to a screenshot, which
// must show the series of the charts, and its console must stay silent (the page logs nothing,
// so any message is a script error). Skipped when chromium is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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

} // namespace

TEST(BrowserRendering, ShowsTheChartsWithoutScriptErrors) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "chromium is not installed; scripts/setup-browser installs it";
  const auto dir =
      std::filesystem::temp_directory_path() / ("zun_report_browser_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct RemoveOnExit {
    std::filesystem::path dir;
    ~RemoveOnExit() { std::filesystem::remove_all(dir); }
  } cleanup{dir};
  std::ofstream(dir / "runs.jsonl") << fixtures::sample_results();
  ASSERT_EQ(write_report(dir / "runs.jsonl", dir / "report.html"), std::nullopt);

  const std::string browser = "timeout 90 chromium --headless --no-sandbox --disable-gpu "
                              "--hide-scrollbars --enable-logging=stderr --v=0 "
                              "--window-size=1600,1400 --user-data-dir='" +
                              (dir / "profile").string() + "' ";
  const std::string page = "'file://" + (dir / "report.html").string() + "'";
  ASSERT_EQ(std::system((browser + "--screenshot='" + (dir / "shot.png").string() + "' " + page +
                         " >/dev/null 2>'" + (dir / "shot.log").string() + "'")
                            .c_str()),
            0)
      << read_file(dir / "shot.log");
  ASSERT_EQ(std::system((browser + "--dump-dom " + page + " >'" + (dir / "dom.html").string() +
                         "' 2>'" + (dir / "dom.log").string() + "'")
                            .c_str()),
            0)
      << read_file(dir / "dom.log");

  // The script ran to its end and wired every chart.
  EXPECT_NE(read_file(dir / "dom.html").find("data-charts=\"3\""), std::string::npos);
  for (const char* log : {"shot.log", "dom.log"}) {
    std::istringstream lines(read_file(dir / log));
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << log << ": " << line;
  }

  const fixtures::Image shot = fixtures::read_png((dir / "shot.png").string());
  ASSERT_EQ(shot.error, "");
  EXPECT_EQ(shot.width, 1600u);
  // Both sizes are drawn: 3 charts x (a 2 px line through several points, markers, legend).
  for (std::size_t series = 0; series < 2; ++series)
    EXPECT_GT(pixels_near(shot, series_colour(series)), 1500u) << "series " << series;
}
