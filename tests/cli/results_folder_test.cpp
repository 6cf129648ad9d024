// A folder of shards taken wherever a results file is: zun report, zun check and zun collect
// read its *.jsonl files in name order, a case in two shards counts once, and an output may not
// replace a shard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_zun.hpp"

namespace {

namespace fs = std::filesystem;
using zun::testing::run_zun;
using zun::testing::slurp;
using zun::testing::temp_path;

class ResultsFolder : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = temp_path("results_folder");
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "/notes");
    const std::string all = temp_path("results_folder_all.jsonl");
    fs::remove(all);
    const auto bench =
        run_zun({"bench", "--seeds", "1..6", "--variables", "30", "--clauses-per-thousand", "3000",
                 "--plugin", VORANT_PLUGIN, "--jobs", "2", "--out", all});
    ASSERT_EQ(bench.code, 0) << bench.err;
    // Two shards, the last run in both; a file of another kind beside them is not read.
    std::istringstream lines(slurp(all));
    std::vector<std::string> runs;
    for (std::string line; std::getline(lines, line);)
      if (line.find("\"outcome\"") != std::string::npos) // not the sweep's header line
        runs.push_back(line + "\n");
    ASSERT_EQ(runs.size(), 6u);
    std::ofstream(folder_ + "/shard-0.jsonl") << runs[0] << runs[1] << runs[2] << runs[5];
    std::ofstream(folder_ + "/shard-1.jsonl") << runs[3] << runs[4] << runs[5];
    std::ofstream(folder_ + "/notes.txt") << "not a shard\n";
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string folder_;
};

TEST_F(ResultsFolder, ReportCheckAndCollectTakeTheFolder) {
  const std::string page = temp_path("results_folder.html");
  const std::string csv = temp_path("results_folder.csv");
  const auto report = run_zun({"report", folder_, "-o", page, "--csv", csv, "--jobs", "2"});
  ASSERT_EQ(report.code, 0) << report.err;
  EXPECT_NE(report.err.find("1 repeated runs of a case dropped"), std::string::npos) << report.err;
  std::istringstream table(slurp(csv));
  std::size_t rows = 0;
  for (std::string line; std::getline(table, line);)
    ++rows;
  EXPECT_EQ(rows, 1u + 6u) << slurp(csv); // the header and one row per case

  const auto check = run_zun({"check", folder_, "--sample", "2", "--plugin", VORANT_PLUGIN});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find("2 of 6 runs checked: 2 reproduced, 0 differ"), std::string::npos)
      << check.out;

  const std::string merged = temp_path("results_folder_merged.jsonl");
  const auto collect = run_zun({"collect", folder_, "-o", merged});
  EXPECT_EQ(collect.code, 0) << collect.err;
  EXPECT_NE(collect.err.find("6 runs from 2 files"), std::string::npos) << collect.err;

  // The queryable form, read by the report as the lines are.
  const std::string database = temp_path("results_folder.sqlite");
  fs::remove(database);
  const auto into_sqlite = run_zun({"collect", folder_, "-o", database});
  ASSERT_EQ(into_sqlite.code, 0) << into_sqlite.err;
  const std::string from_database = temp_path("results_folder_db.csv");
  const auto report_db = run_zun(
      {"report", database, "-o", temp_path("results_folder_db.html"), "--csv", from_database});
  ASSERT_EQ(report_db.code, 0) << report_db.err;
  // The same rows; the database's in case order, the folder's in file order.
  const auto sorted_lines = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted_lines(slurp(from_database)), sorted_lines(slurp(csv)));
}

// zun check reads a database as the report does; a run that differs is named by its row.
TEST_F(ResultsFolder, CheckReadsADatabaseByItsRows) {
  std::string shard = slurp(folder_ + "/shard-1.jsonl");
  const std::size_t field = shard.find("\"signature\":");
  ASSERT_NE(field, std::string::npos);
  const std::size_t value = field + std::string("\"signature\":").size();
  shard.replace(value, shard.find(',', value) - value, "1");
  std::ofstream(folder_ + "/shard-1.jsonl") << shard;
  const std::string database = temp_path("results_folder_check.sqlite");
  fs::remove(database);
  const auto collect = run_zun({"collect", folder_, "-o", database});
  ASSERT_EQ(collect.code, 0) << collect.err;

  const auto check = run_zun({"check", database, "--plugin", VORANT_PLUGIN, "--jobs", "2"});
  EXPECT_EQ(check.code, 1) << check.err;
  EXPECT_NE(check.out.find(database + " row "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("signature was 1, now "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("6 of 6 runs checked: 5 reproduced, 1 differ"), std::string::npos)
      << check.out;
  fs::remove(database);
}

TEST_F(ResultsFolder, RefusedAsTheyAreOutsideAFolder) {
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const Row rows[] = {
      {{"report", folder_ + "/notes", "-o", temp_path("none.html")},
       3,
       folder_ + "/notes holds no results file (*.jsonl)"},
      {{"check", folder_ + "/notes", "--plugin", VORANT_PLUGIN},
       3,
       folder_ + "/notes holds no results file (*.jsonl)"},
      {{"report", folder_, "-o", folder_ + "/shard-1.jsonl"}, 2, "shard-1.jsonl"},
      {{"report", folder_, "-o", temp_path("x.html"), "--jobs", "0"}, 2, "--jobs"},
  };
  for (const Row& row : rows) {
    const auto run = run_zun(row.args);
    EXPECT_EQ(run.code, row.code) << row.message << "\n" << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
  }
  EXPECT_NE(slurp(folder_ + "/shard-1.jsonl").find("\"outcome\""), std::string::npos)
      << "the refused report replaced a shard";
}

} // namespace
