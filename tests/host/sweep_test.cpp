// The sweep's plan (case order and shards), the results file as --resume reads it, and the
// summary table's figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "io/seed_text.hpp"
#include "sweep/summary.hpp"
#include "sweep/sweep.hpp"

namespace zun::host {
namespace {

std::string seed_of(std::uint64_t k) {
  std::string error;
  return seed_hex(*parse_seed(std::to_string(k), error));
}

TEST(SweepCases, DifficultyByDifficultySeedBySeedAndShardsTakeEveryNth) {
  const SweepPlan plan{7, 9, {{50, 3000}, {80, 4200}}};
  const std::vector<SweepCase> all = sweep_cases(plan, {});
  ASSERT_EQ(all.size(), 6u);
  const std::vector<CaseKey> expected{{seed_of(7), 50, 3000}, {seed_of(8), 50, 3000},
                                      {seed_of(9), 50, 3000}, {seed_of(7), 80, 4200},
                                      {seed_of(8), 80, 4200}, {seed_of(9), 80, 4200}};
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(case_key(all[i]), expected[i]) << i;

  for (std::uint64_t index = 0; index < 4; ++index) {
    const std::vector<SweepCase> shard = sweep_cases(plan, {index, 4});
    std::size_t taken = 0;
    for (std::size_t i = index; i < expected.size(); i += 4)
      EXPECT_EQ(case_key(shard[taken++]), expected[i]);
    EXPECT_EQ(shard.size(), taken);
  }
  // The last seed below 2^64 is a case like any other: the range does not wrap.
  const auto top = sweep_cases({18446744073709551614u, 18446744073709551615u, {{5, 0}}}, {});
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(std::get<0>(case_key(top[1])), "ffffffffffffffff" + std::string(48, '0'));
}

std::string record(std::uint64_t k, const char* outcome, double wall,
                   const std::string& fuel = "null", const std::string& memory = "null") {
  std::ostringstream line;
  line << R"({"outcome": ")" << outcome << R"(", "num_variables": 50, "seed": ")" << seed_of(k)
       << R"(", "clauses_per_thousand_variables": 3000, "wall_seconds": )" << wall
       << R"(, "fuel_used": )" << fuel << R"(, "memory": )" << memory << "}";
  return line.str();
}

class ResultsFileTest : public ::testing::Test {
protected:
  std::string write(const std::string& text) {
    path_ = ::testing::TempDir() + std::to_string(getpid()) + "_results.jsonl";
    std::ofstream(path_, std::ios::trunc | std::ios::binary) << text;
    return path_;
  }
  std::string path_;
};

TEST_F(ResultsFileTest, AHalfWrittenLastLineIsDroppedNotFatal) {
  const std::string whole = record(1, "solved", 0.5) + "\n" + record(2, "unsolved", 0.7) + "\n";
  const std::string cut = record(3, "solved", 0.1).substr(0, 30);
  const ResultsFile file = read_results_file(write(whole + cut));
  EXPECT_EQ(file.error, "");
  EXPECT_EQ(file.runs.size(), 2u);
  EXPECT_EQ(file.valid_bytes, whole.size());
  EXPECT_EQ(file.dropped_bytes, cut.size());
  EXPECT_FALSE(file.needs_newline);
  EXPECT_EQ(file.cases, (std::set<CaseKey>{{seed_of(1), 50, 3000}, {seed_of(2), 50, 3000}}));
}

TEST_F(ResultsFileTest, AWholeLastLineWithoutNewlineIsKept) {
  const std::string text = record(1, "solved", 0.5) + "\n" + record(2, "solved", 0.5);
  const ResultsFile file = read_results_file(write(text));
  EXPECT_EQ(file.runs.size(), 2u);
  EXPECT_EQ(file.valid_bytes, text.size());
  EXPECT_TRUE(file.needs_newline);
}

TEST_F(ResultsFileTest, ADamagedLineBeforeTheLastIsAnError) {
  const ResultsFile file = read_results_file(
      write(record(1, "solved", 0.5) + "\n{\"outcome\"\n" + record(2, "solved", 0.5) + "\n"));
  EXPECT_TRUE(file.malformed);
  EXPECT_NE(file.error.find(path_ + ":2: invalid JSON"), std::string::npos) << file.error;
}

TEST_F(ResultsFileTest, AMissingFileIsAnEmptyStart) {
  const ResultsFile file = read_results_file("/nonexistent/results.jsonl");
  EXPECT_FALSE(file.exists);
  EXPECT_EQ(file.error, "");
  EXPECT_TRUE(file.runs.empty());
}

// Ten runs with wall times 1..10 (in a shuffled order): nearest-rank median 5, 90th percentile
// 9; fuel over the runs that report it; peak memory the largest max; outcomes counted.
TEST(Summary, NearestRankPercentilesAndCounts) {
  const double walls[] = {7, 2, 10, 4, 1, 9, 3, 8, 6, 5};
  const char* outcomes[] = {"solved",         "solved",    "crashed", "solved", "fuel_exhausted",
                            "fuel_exhausted", "timed_out", "solved",  "solved", "unsolved"};
  std::string text;
  for (int i = 0; i < 10; ++i) {
    const bool counted =
        std::string(outcomes[i]) != "crashed" && std::string(outcomes[i]) != "timed_out";
    text +=
        record(i, outcomes[i], walls[i], counted ? std::to_string(100 * (i + 1)) : "null",
               counted ? R"({"current": 0, "total": 9, "max": )" + std::to_string(1000 + i) + "}"
                       : "null") +
        "\n";
  }
  std::istringstream input(text);
  report::Results results = report::read_results(input, "runs");
  ASSERT_EQ(results.error, "");
  const std::vector<SummaryRow> rows = summarize_runs(results.runs);
  ASSERT_EQ(rows.size(), 1u);
  const SummaryRow& row = rows[0];
  EXPECT_EQ(row.runs, 10u);
  EXPECT_EQ(row.solved, 5u);
  EXPECT_EQ(row.fuel_exhausted, 2u);
  EXPECT_EQ(row.crashed, 1u);
  EXPECT_EQ(row.median_wall_seconds, 5);
  EXPECT_EQ(row.p90_wall_seconds, 9);
  // Fuel of the eight runs that report it: 100, 200, 400, 500, 600, 800, 900, 1000.
  EXPECT_EQ(row.median_fuel_used, 500u);
  EXPECT_EQ(row.p90_fuel_used, 1000u);
  EXPECT_EQ(row.peak_memory, 1009);

  std::istringstream again(text);
  const SummaryText table = summarize_results(again, "runs");
  EXPECT_EQ(table.error, "");
  EXPECT_NE(table.table.find("variables  clauses/1000  runs  solved"), std::string::npos);
  EXPECT_NE(table.table.find("50.0%"), std::string::npos) << table.table;
}

TEST(Summary, OneRowPerDifficultyInOrderAndErrorsNamed) {
  std::istringstream input(
      R"({"outcome": "solved", "num_variables": 90, "clauses_per_thousand_variables": 10, )"
      R"("wall_seconds": 1})"
      "\n"
      R"({"outcome": "solved", "num_variables": 20, "clauses_per_thousand_variables": 30, )"
      R"("wall_seconds": 1})"
      "\n");
  report::Results results = report::read_results(input, "runs");
  const std::vector<SummaryRow> rows = summarize_runs(results.runs);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].num_variables, 20u);
  EXPECT_FALSE(rows[0].median_fuel_used);
  EXPECT_EQ(summary_table({}), "no runs\n");

  std::istringstream broken("{\"outcome\": \"solved\"}\n");
  EXPECT_EQ(summarize_results(broken, "runs").error, "runs:1: missing field \"num_variables\"");
}

} // namespace
} // namespace zun::host
