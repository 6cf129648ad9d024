// The merge of a results folder: one line per case, whatever the tasks repeated or left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cluster/collect.hpp"

namespace {

namespace fs = std::filesystem;
using zun::cluster::collect_results;
using zun::cluster::merged_lines;

std::string hex_seed(unsigned k) {
  // k little-endian in bytes 0 to 7, as --seeds writes decimal seeds.
  std::string hex;
  // Seed 256 sets byte 1, so its text begins 0001; 32 bytes make 64 digits. Bytes from 8 on are
  // written as 0 without a shift, since shifting a 64-bit number by 64 or more is undefined.
  for (int byte = 0; byte < 32; ++byte)
    hex += fmt::format("{:02x}",
                       byte < 8 ? (static_cast<unsigned long long>(k) >> (8 * byte)) & 0xff : 0);
  return hex;
}

// A generated case: it names no solver and no instance. The text depends only on the arguments, so
// a test can build the same line again to compare it; another outcome or fuel keeps the case and
// changes its result. The doubled braces are fmt's way to print one.
std::string run_line(unsigned seed, unsigned variables, unsigned density,
                     const std::string& outcome = "solved", unsigned fuel = 1000) {
  return fmt::format("{{\"outcome\": \"{}\", \"seed\": \"{}\", \"num_variables\": {}, "
                     "\"clauses_per_thousand_variables\": {}, \"saves\": 2, \"solution\": "
                     "\"0101\", \"fuel_used\": {}, \"signature\": 77, \"wall_seconds\": 0.{}}}",
                     outcome, hex_seed(seed), variables, density, fuel, seed + 1);
}

// Each test gets an empty folder of its own, named by process and test, which it fills through
// write and hands to collect_results.
class Folder : public ::testing::Test {
protected:
  void SetUp() override {
    folder = ::testing::TempDir() + "collect_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // An earlier process with the same id may have left a folder behind; a shard in it would be
    // merged too.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  // Replaces a file of the same name. The unnamed stream closes at the end of the statement, so
  // the bytes are in the file before collect_results reads it.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
  }
  std::string folder;
};

// Cases are spread over the shards out of order. The merge goes by variables, then density, then
// seed as a number: 256 comes after 2 although its text, 0001..., sorts before 0200.... The empty
// line in shard-0 is skipped, and the .out file is not read.
TEST_F(Folder, MergesShardsInCaseOrderKeepingTheLinesAsWritten) {
  write("shard-1.jsonl", run_line(1, 100, 4000) + "\n" + run_line(0, 200, 4000) + "\n");
  write("shard-0.jsonl", run_line(0, 100, 4300) + "\n\n" + run_line(2, 100, 4000) + "\n");
  write("shard-2.jsonl", run_line(256, 100, 4000) + "\n" + run_line(0, 100, 4000) + "\n");
  write("slurm-7_0.out", "not a shard\n");
  const auto collection = collect_results(folder);
  ASSERT_EQ(collection.error, "");
  EXPECT_EQ(collection.files.size(), 3u);
  EXPECT_EQ(collection.repeated, 0u);
  EXPECT_TRUE(collection.notes.empty());
  EXPECT_EQ(merged_lines(collection), run_line(0, 100, 4000) + "\n" + run_line(1, 100, 4000) +
                                          "\n" + run_line(2, 100, 4000) + "\n" +
                                          run_line(256, 100, 4000) + "\n" + run_line(0, 100, 4300) +
                                          "\n" + run_line(0, 200, 4000) + "\n");
}

// A case of a file is its solver, path, SHA-256 and seed: the same file and seed under another
// solver is another case, the same file with other bytes another instance.
TEST_F(Folder, FileCasesAreKeyedBySolverPathDigestAndSeed) {
  auto file_line = [](const std::string& solver, char digest, unsigned seed) {
    return fmt::format(R"({{"outcome": "solved", "solver": "{}", "instance": "/sets/a.cnf", )"
                       R"("instance_sha256": "{}", "family": ".", "num_variables": 3, )"
                       R"("num_clauses": 2, "seed": "{}", "wall_seconds": 0.1}})",
                       solver, std::string(64, digest), hex_seed(seed));
  };
  // Six lines make five cases: vorant's run of digest a with seed 1 stands in both shards.
  write("shard-0.jsonl", file_line("vorant", 'a', 1) + "\n" + file_line("cadical", 'a', 1) + "\n" +
                             run_line(1, 100, 4000) + "\n");
  write("shard-1.jsonl", file_line("vorant", 'a', 1) + "\n" + file_line("vorant", 'b', 1) + "\n" +
                             file_line("vorant", 'a', 2) + "\n");
  const auto collection = collect_results(folder);
  ASSERT_EQ(collection.error, "");
  EXPECT_EQ(collection.repeated, 1u);
  ASSERT_EQ(collection.runs.size(), 5u);
  // Solver first (cadical before vorant), then generated cases before files, then digest, seed.
  EXPECT_EQ(collection.runs[0].line, file_line("cadical", 'a', 1));
  // The generated run names no solver, yet it takes its place among vorant's, before vorant's
  // files.
  EXPECT_EQ(collection.runs[1].line, run_line(1, 100, 4000));
  EXPECT_EQ(collection.runs[2].line, file_line("vorant", 'a', 1));
  EXPECT_EQ(collection.runs[3].line, file_line("vorant", 'a', 2));
  EXPECT_EQ(collection.runs[4].line, file_line("vorant", 'b', 1));
}

// The merge ranks its cases by numbers of their texts: its order must be results::case_before's
// on cases that differ in one part each, written out of order over two shards.
TEST_F(Folder, TheMergedOrderIsCaseBefore) {
  // An empty instance makes a generated case from variables and density; otherwise the line is a
  // file case and those two are unused.
  auto line = [](const std::string& solver, const std::string& instance, char digest,
                 const std::string& seed, unsigned variables = 0, unsigned density = 0) {
    const std::string where =
        instance.empty()
            ? fmt::format(R"("num_variables": {}, "clauses_per_thousand_variables": {})", variables,
                          density)
            : fmt::format(R"("instance": "{}", "instance_sha256": "{}", "family": ".", )"
                          R"("num_variables": 3)",
                          instance, std::string(64, digest));
    return fmt::format(R"({{"outcome": "solved", "solver": "{}", {}, "num_clauses": 2, )"
                       R"("seed": "{}", "wall_seconds": 0.1}})",
                       solver, where, seed);
  };
  const std::string top_byte = std::string(62, '0') + "01"; // byte 31: above every k < 2^64
  const std::vector<std::string> lines{
      line("vorant2", "", 'a', hex_seed(0), 10, 4000),
      line("vorant", "a.cnf", 'f', hex_seed(0)),
      // A path that the other extends, by a NUL even: the path orders before the digest.
      line("vorant", "a.cnf\\u0000", '0', hex_seed(0)),
      line("vorant", "a.cnf", '0', hex_seed(0)),
      line("vorant", "a.cn", 'f', hex_seed(0)),
      line("vorant", "", 'a', top_byte, 10, 4000),
      line("vorant", "", 'a', hex_seed(256), 10, 4000),
      line("vorant", "", 'a', hex_seed(255), 10, 4000),
      line("vorant", "", 'a', hex_seed(0), 10, 4001),
      line("vorant", "", 'a', hex_seed(9), 9, 5000),
      line("Vorant", "z.cnf", 'f', hex_seed(7)),
  };
  std::string first, second;
  // Even lines go to one shard and odd ones to the other, so the order cannot come from the files
  // alone.
  for (std::size_t i = 0; i < lines.size(); ++i)
    (i % 2 == 0 ? first : second) += lines[i] + "\n";
  write("shard-0.jsonl", first);
  write("shard-1.jsonl", second);
  const auto collection = collect_results(folder);
  ASSERT_EQ(collection.error, "");
  ASSERT_EQ(collection.runs.size(), lines.size());
  for (std::size_t i = 1; i < collection.runs.size(); ++i)
    EXPECT_TRUE(zun::results::case_before(collection.runs[i - 1].key, collection.runs[i].key))
        << collection.runs[i - 1].line << "\n  is not before\n"
        << collection.runs[i].line;
  // The order itself, spelled out: solvers by their bytes, generated before files, variables
  // before density, the seed as a number, then path and digest.
  std::vector<std::string> merged;
  for (const auto& run : collection.runs)
    merged.push_back(run.line);
  // Capital V (0x56) sorts before v (0x76), which puts lines[10] first; vorant2 extends vorant and
  // comes last. lines[9] has the higher density but only 9 variables, so it leads the vorant
  // cases. Among the files a.cn comes before a.cnf, whose digests order 0 before f, and the path
  // with the added NUL follows even though its digest is 0.
  EXPECT_EQ(merged,
            (std::vector<std::string>{lines[10], lines[9], lines[7], lines[6], lines[5], lines[8],
                                      lines[4], lines[3], lines[1], lines[2], lines[0]}));
}

TEST_F(Folder, ARerunTaskCountsOnce) {
  // Task 0 ran twice into its own file and once more into a copy someone kept.
  write("shard-0.jsonl", run_line(0, 100, 4000) + "\n" + run_line(1, 100, 4000) + "\n" +
                             run_line(0, 100, 4000) + "\n");
  // The name still ends in .jsonl, so the copy is read as a shard: four lines, two cases, two
  // repeats. Repeats with the same result leave no note.
  write("shard-0.old.jsonl", run_line(1, 100, 4000) + "\n");
  const auto collection = collect_results(folder);
  ASSERT_EQ(collection.error, "");
  EXPECT_EQ(collection.runs.size(), 2u);
  EXPECT_EQ(collection.repeated, 2u);
  EXPECT_TRUE(collection.notes.empty());
}

// Shards rank by file name, so a.jsonl has the first run. The repeat differs in outcome and fuel,
// and the note must give the place of both runs.
TEST_F(Folder, ARepeatWithAnotherResultIsNamedAndTheFirstKept) {
  write("a.jsonl", run_line(3, 100, 4000, "solved", 1000) + "\n");
  write("b.jsonl", run_line(3, 100, 4000, "fuel_exhausted", 5000) + "\n");
  const auto collection = collect_results(folder);
  ASSERT_EQ(collection.error, "");
  ASSERT_EQ(collection.runs.size(), 1u);
  EXPECT_NE(collection.runs[0].line.find("\"solved\""), std::string::npos);
  ASSERT_EQ(collection.notes.size(), 1u);
  EXPECT_NE(collection.notes[0].find("b.jsonl:1: seed " + hex_seed(3)), std::string::npos)
      << collection.notes[0];
  EXPECT_NE(collection.notes[0].find("a.jsonl:1"), std::string::npos) << collection.notes[0];
}

// Shards read one at a time or several at once make the same merge: the same first run of each
// case (the earliest shard's), texts numbered across shards, the same header lines once each and
// the same notes in shard order.
TEST_F(Folder, ShardsReadTogetherOrOneAtATimeMergeTheSame) {
  auto file_line = [](const std::string& solver, const std::string& path, unsigned seed) {
    return fmt::format(R"({{"outcome": "solved", "solver": "{}", "instance": "{}", )"
                       R"("instance_sha256": "{}", "family": ".", "num_variables": 3, )"
                       R"("num_clauses": 2, "seed": "{}", "wall_seconds": 0.1}})",
                       solver, path, std::string(64, 'a'), hex_seed(seed));
  };
  // Two shards hold this same line; it describes a sweep and is no case, so it adds to headers and
  // not to runs or repeats.
  const std::string header =
      R"({"sweep": {"started": "2027-01-04T10:00:00Z", "jobs": 2, "machine": {"cpu_model": "C", )"
      R"("cores": 4, "memory_bytes": 8589934592}, "contender_input": "file", "solvers": []}})";
  // Of the ten complete runs, a has three new ones, b one, c two and d one, which makes seven. The
  // three repeats are p's /x.cnf and seed 3 in b, and q's /y.cnf in d.
  write("a.jsonl", header + "\n" + file_line("q", "/y.cnf", 1) + "\n" + run_line(3, 100, 4000) +
                       "\n" + file_line("p", "/x.cnf", 1) + "\n");
  write("b.jsonl", header + "\n" + file_line("p", "/x.cnf", 1) + "\n" +
                       run_line(3, 100, 4000, "fuel_exhausted", 5000) + "\n" +
                       file_line("p", "/z.cnf", 2) + "\n");
  // The run cut after 30 characters has no line feed, as when a task is stopped while writing.
  write("c.jsonl", file_line("r", "/x.cnf", 1) + "\n" + run_line(4, 100, 4000) + "\n" +
                       run_line(1, 100, 4000).substr(0, 30));
  // Seed 3 is a new case here because it has 50 variables.
  write("d.jsonl", file_line("q", "/y.cnf", 1) + "\n" + run_line(3, 50, 4000) + "\n");
  const auto one = collect_results(folder, 1);
  ASSERT_EQ(one.error, "");
  EXPECT_EQ(one.runs.size(), 7u);
  EXPECT_EQ(one.repeated, 3u);
  EXPECT_EQ(one.headers.size(), 1u);
  ASSERT_EQ(one.notes.size(), 2u); // b's other result for seed 3, c's torn last line
  // Of these job counts 2 and 3 are fewer than the four shards and 8 is more.
  for (unsigned jobs : {2u, 3u, 8u}) {
    const auto together = collect_results(folder, jobs);
    ASSERT_EQ(together.error, "") << jobs;
    EXPECT_EQ(merged_lines(together), merged_lines(one)) << jobs;
    ASSERT_EQ(together.runs.size(), one.runs.size()) << jobs;
    // Comparing lines is not enough: q's run of /y.cnf has the same text in a and d, so it takes
    // origin to show that the one from a was kept.
    for (std::size_t r = 0; r < one.runs.size(); ++r)
      EXPECT_EQ(together.runs[r].origin, one.runs[r].origin) << jobs << " " << r;
    EXPECT_EQ(together.repeated, one.repeated) << jobs;
    EXPECT_EQ(together.notes, one.notes) << jobs;
  }
}

TEST_F(Folder, AHalfWrittenLastLineIsDroppedWithANote) {
  // The first 40 characters of a run, without closing brace or line feed, are what a task stopped
  // in mid-write leaves.
  const std::string cut = run_line(1, 100, 4000).substr(0, 40);
  write("shard-0.jsonl", run_line(0, 100, 4000) + "\n" + cut);
  // A complete last line without its line feed is a finished run.
  write("shard-1.jsonl", run_line(2, 100, 4000));
  const auto collection = collect_results(folder);
  ASSERT_EQ(collection.error, "");
  // Seeds 0 and 2; the run cut short is not counted.
  EXPECT_EQ(collection.runs.size(), 2u);
  ASSERT_EQ(collection.notes.size(), 1u);
  EXPECT_NE(collection.notes[0].find("shard-0.jsonl:2: dropped a half-written last line"),
            std::string::npos)
      << collection.notes[0];
}

TEST_F(Folder, MalformedLinesAreErrorsNamingFileAndLine) {
  struct Row {
    std::string text;
    std::string message;
  };
  // Only a torn last line is forgiven. In the first row the broken line ends with a line feed and
  // a full run follows it, so it is an error. A seed may fail as a number or as too short a text,
  // and the message quotes it either way.
  const Row rows[] = {
      {"{\"outcome\": \n" + run_line(0, 1, 1) + "\n", "shard-0.jsonl:1: invalid JSON"},
      {run_line(0, 1, 1) + "\n[1, 2]\n", "shard-0.jsonl:2: expected a JSON object per line"},
      {R"({"outcome": "solved", "seed": 5, "num_variables": 1, )"
       R"("clauses_per_thousand_variables": 1, "wall_seconds": 1})"
       "\n",
       "shard-0.jsonl:1: \"seed\" '5' is not 64 hexadecimal digits"},
      {R"({"outcome": "solved", "seed": "00ff", "num_variables": 1, )"
       R"("clauses_per_thousand_variables": 1, "wall_seconds": 1})"
       "\n",
       "shard-0.jsonl:1: field \"seed\": '00ff' is no seed"},
      {fmt::format(R"({{"outcome": "solved", "seed": "{}", "wall_seconds": 1, )"
                   R"("clauses_per_thousand_variables": 1}})"
                   "\n",
                   hex_seed(0)),
       "shard-0.jsonl:1: missing field \"num_variables\""},
      {fmt::format(R"({{"outcome": "solved", "seed": "{}", "num_variables": -4, )"
                   R"("clauses_per_thousand_variables": 1, "wall_seconds": 1}})"
                   "\n",
                   hex_seed(0)),
       "field \"num_variables\": expected an unsigned integer"},
      {fmt::format(R"({{"outcome": "solved", "seed": "{}", "num_variables": 3, )"
                   R"("wall_seconds": 1}})"
                   "\n",
                   hex_seed(0)),
       "missing field \"clauses_per_thousand_variables\""},
  };
  for (const Row& row : rows) {
    // Overwrites the same shard, so each row is the folder's only content.
    write("shard-0.jsonl", row.text);
    const auto collection = collect_results(folder);
    // The rows hold only a part of the message, so it may begin with the folder's path.
    EXPECT_NE(collection.error.find(row.message), std::string::npos)
        << "expected '" << row.message << "', got '" << collection.error << "'";
  }
}

// A folder that cannot be read must not look like one without runs, so both cases set error.
TEST_F(Folder, AMissingFolderOrAFileInItsPlaceIsAnError) {
  EXPECT_NE(collect_results(folder + "/absent").error.find("absent"), std::string::npos);
  write("file", "x");
  EXPECT_NE(collect_results(folder + "/file").error.find("not a folder"), std::string::npos);
}

} // namespace
