// Reading run results from JSON lines, and the summary of each difficulty.
#include <gtest/gtest.h>

#include <sstream>

#include "report/report.hpp"
#include "sample_results.hpp"

using namespace zun::report;

namespace {

Results read_text(const std::string& text) {
  std::istringstream input(text);
  return read_results(input, "runs.jsonl");
}

const std::string good_line =
    R"({"outcome": "solved", "num_variables": 10, "clauses_per_thousand_variables": 4200, "wall_seconds": 0.5})";

} // namespace

TEST(ReadResults, TakesOptionalFieldsAsAbsentAndIgnoresUnknownOnes) {
  const Results results = read_text(
      "\n" + good_line + "\n  \n" +
      R"({"outcome": "fuel_exhausted", "num_variables": 10, "clauses_per_thousand_variables": 4200, )"
      R"("wall_seconds": 2, "fuel_used": 99, "fuel_remaining": null, "signature": 5, "memory": null, )"
      R"("seed": "00ff", "added_later": [1, 2]})"
      "\n");
  ASSERT_EQ(results.error, "");
  ASSERT_EQ(results.runs.size(), 2u);
  EXPECT_TRUE(results.runs[0].solved());
  EXPECT_EQ(results.runs[0].fuel_used, std::nullopt);
  EXPECT_EQ(results.runs[1].outcome, "fuel_exhausted");
  EXPECT_EQ(results.runs[1].fuel_used, 99u);
  EXPECT_EQ(results.runs[1].fuel_remaining, std::nullopt);
  EXPECT_EQ(results.runs[1].memory_max, std::nullopt);
  EXPECT_EQ(results.runs[1].seed, "00ff");
}

TEST(ReadResults, NamesTheLineAndTheFieldThatIsWrong) {
  struct Case {
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {"{\"outcome\": ", "runs.jsonl:2: invalid JSON: "},
      {"[1, 2]", "runs.jsonl:2: expected a JSON object per line, found array"},
      {R"({"outcome": "solved", "wall_seconds": 1e999})", "runs.jsonl:2: invalid JSON: "},
      {R"({"num_variables": 1})", "runs.jsonl:2: missing field \"outcome\""},
      {R"({"outcome": 1, "num_variables": 1})",
       "runs.jsonl:2: field \"outcome\": expected a text, found 1"},
      {R"({"outcome": "solved", "num_variables": -3})",
       "field \"num_variables\": expected an unsigned integer in range, found -3"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 4294967296})",
       "field \"clauses_per_thousand_variables\": expected an unsigned integer in range, found "
       "4294967296"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": -1})",
       "field \"wall_seconds\": expected a number of seconds, found -1"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "fuel_used": 1.5})",
       "field \"fuel_used\": expected an unsigned integer in range, found 1.5"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "memory": 7})",
       "field \"memory\": expected an object {current, total, max}, found 7"},
  };
  for (const Case& c : cases) {
    const Results results = read_text(good_line + "\n" + c.line + "\n" + good_line);
    EXPECT_NE(results.error.find(c.error), std::string::npos)
        << c.line << "\n -> " << results.error;
    EXPECT_TRUE(results.runs.empty()) << c.line;
  }
}

TEST(ReadResults, TakesTheDensityOfAFormulaFileFromItsClauseCount) {
  const Results results = read_text(
      R"({"outcome": "solved", "num_variables": 300, "num_clauses": 1280, "wall_seconds": 0.5})"
      "\n"
      R"({"outcome": "solved", "num_variables": 3, "num_clauses": 1280, "clauses_per_thousand_variables": 7, "wall_seconds": 0.5})"
      "\n");
  ASSERT_EQ(results.error, "");
  EXPECT_EQ(results.runs[0].clauses_per_thousand_variables, 4267u); // 4266.67 rounded
  EXPECT_EQ(results.runs[1].clauses_per_thousand_variables, 7u);    // a given density wins
  const Results dense = read_text(
      R"({"outcome": "solved", "num_variables": 1, "num_clauses": 18446744073709551615, "wall_seconds": 0.5})");
  EXPECT_NE(dense.error.find(
                "runs.jsonl:1: num_clauses 18446744073709551615 over num_variables 1 is too dense"),
            std::string::npos)
      << dense.error;
}

TEST(Summarize, CountsRatesMediansAndPeaksPerDifficulty) {
  const Results results = read_text(fixtures::sample_results());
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
  EXPECT_DOUBLE_EQ(s.solve_rate(), 0.75);
  EXPECT_DOUBLE_EQ(s.median_wall_seconds, 0.008); // lower median of 0.002 ... 0.016
  EXPECT_EQ(s.median_fuel_used, 200000u);         // 0, 0 (unsolved), 100000, 200000, ...
  EXPECT_EQ(s.peak_memory, 3207);
  EXPECT_EQ(s.outcomes, (std::map<std::string, std::uint64_t>{{"solved", 6}, {"unsolved", 2}}));
}

TEST(Summarize, LeavesFuelAndMemoryOpenWhenNoRunReportsThem) {
  const Results results = read_text(good_line + "\n" + good_line);
  const std::vector<DifficultySummary> summaries = summarize(results.runs);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].median_fuel_used, std::nullopt);
  EXPECT_EQ(summaries[0].peak_memory, std::nullopt);
}
