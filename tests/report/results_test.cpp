// The report's summary of each difficulty.
#include <gtest/gtest.h>

#include <sstream>

#include "report/report.hpp"
#include "sample_results.hpp"

using namespace zun::report;

namespace {

// Leaves a parse error in the result for the caller to check.
zun::results::Results read_text(const std::string& text) {
  std::istringstream input(text);
  return zun::results::read_results(input, "runs.jsonl");
}

// Names neither fuel nor memory, which the last test relies on.
const std::string good_line =
    R"({"outcome": "solved", "num_variables": 10, "clauses_per_thousand_variables": 4200, "wall_seconds": 0.5})";

} // namespace

TEST(Summarize, CountsRatesMediansAndPeaksPerDifficulty) {
  const zun::results::Results results = read_text(fixtures::sample_results());
  // Stops here on a parse error, before any summary is indexed.
  ASSERT_EQ(results.error, "");
  const std::vector<DifficultySummary> summaries = summarize(results.runs);
  ASSERT_EQ(summaries.size(), 8u);
  // Ordered by size, then density.
  EXPECT_EQ(summaries[0].num_variables, 50u);
  EXPECT_EQ(summaries[0].clauses_per_thousand_variables, 3000u);
  EXPECT_EQ(summaries[7].num_variables, 100u);
  EXPECT_EQ(summaries[7].clauses_per_thousand_variables, 5000u);

  const DifficultySummary& s = summaries[5]; // n = 100 at 4.0: seeds 0 to 5 solved
  EXPECT_EQ(s.runs, 8u);
  EXPECT_EQ(s.solved, 6u);
  // 6 of 8 runs solved.
  EXPECT_DOUBLE_EQ(s.solve_rate(), 0.75);
  // With eight values the lower median is the fourth, 0.008; averaging the middle two would give
  // 0.009.
  EXPECT_DOUBLE_EQ(s.median_wall_seconds, 0.008); // lower median of 0.002 ... 0.016
  // Unsolved runs count with their fuel, so the two zeros sort first and the fourth value is
  // 200000.
  EXPECT_EQ(s.median_fuel_used, 200000u);         // 0, 0 (unsolved), 100000, 200000, ...
  EXPECT_EQ(s.peak_memory, 3207);
  EXPECT_EQ(s.outcomes, (std::map<std::string, std::uint64_t>{{"solved", 6}, {"unsolved", 2}}));
}

TEST(Summarize, LeavesFuelAndMemoryOpenWhenNoRunReportsThem) {
  const zun::results::Results results = read_text(good_line + "\n" + good_line);
  // Two identical runs share one difficulty and so give one summary.
  const std::vector<DifficultySummary> summaries = summarize(results.runs);
  ASSERT_EQ(summaries.size(), 1u);
  // Must be empty, not 0, which would read as a measurement.
  EXPECT_EQ(summaries[0].median_fuel_used, std::nullopt);
  EXPECT_EQ(summaries[0].peak_memory, std::nullopt);
}
