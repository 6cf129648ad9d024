// The sweep's plan (case order and shards) and the results file as --resume reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "io/seed_text.hpp"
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
  auto key = [](std::uint64_t k, std::uint64_t n, std::uint32_t density) {
    return results::CaseKey{"vorant", "", "", n, density, seed_of(k)};
  };
  const std::vector<results::CaseKey> expected{key(7, 50, 3000), key(8, 50, 3000),
                                               key(9, 50, 3000), key(7, 80, 4200),
                                               key(8, 80, 4200), key(9, 80, 4200)};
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
  EXPECT_EQ(case_key(top[1]).seed, "ffffffffffffffff" + std::string(48, '0'));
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
  EXPECT_EQ(file.cases, (std::set<results::CaseKey>{{"vorant", "", "", 50, 3000, seed_of(1)},
                                                    {"vorant", "", "", 50, 3000, seed_of(2)}}));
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

} // namespace
} // namespace zun::host
