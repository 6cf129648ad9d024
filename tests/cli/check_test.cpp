// zun check: a results file written by one build, checked by a copy of zun and the plug-in in
// another folder (as on another machine of the same build); a changed field is one mismatch line
// and exit 1; another plug-in is refused; a sample checks K runs.
#include <gtest/gtest.h>

#include "json_lines.hpp"
#include "run_zun.hpp"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zun::testing::lines_of;
using zun::testing::run_zun;
using zun::testing::temp_path;
using zun::testing::ZunRun;

// The lines as a results file at path.
std::string written(const std::string& path, const std::vector<json>& lines) {
  std::ofstream out(path);
  for (const json& line : lines)
    out << line.dump() << "\n";
  return path;
}

// The suite shares one folder, and the sweep runs once for all tests, so a test must leave runs_
// as it is; the one that needs altered records writes its own file beside it.
class CheckTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    folder_ = temp_path("check");
    // An aborted earlier run can leave the folder behind, and copy_file without an overwrite
    // option fails on an existing target.
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "/copy/bin");
    fs::create_directories(folder_ + "/copy/lib");
    runs_ = folder_ + "/runs.jsonl";
    // Solved and fuel-exhausted runs of generated instances, and runs of a file.
    std::ofstream(folder_ + "/x.cnf") << "p cnf 4 3\n1 2 0\n-1 3 0\n-3 4 0\n";
    // The file gives 3 runs, one per seed, and the generated instances 3 seeds x 2 densities = 6:
    // the 9 runs that the tests below count on.
    const ZunRun made = run_zun({"bench", folder_ + "/x.cnf", "--seeds", "1..3", "--variables",
                                 "40", "--clauses-per-thousand", "3000,4260", "--fuel", "400000",
                                 "--jobs", "4", "--out", runs_});
    ASSERT_EQ(made.code, 0) << made.err;
    fs::copy_file(ZUN_BINARY, folder_ + "/copy/bin/zun");
    fs::copy_file(VORANT_PLUGIN, folder_ + "/copy/lib/libvorant.so");
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }
  // Runs the copied binary with the copied plug-in named explicitly. The copy has the same bytes,
  // hence the same SHA-256, so only the paths differ from those of the recorded sweep.
  static ZunRun check_with_copy(std::vector<std::string> args) {
    args.insert(args.begin(), "check");
    args.insert(args.end(), {"--plugin", folder_ + "/copy/lib/libvorant.so"});
    return run_zun(args, "/dev/null", folder_ + "/copy/bin/zun");
  }
  static std::string folder_, runs_;
};
std::string CheckTest::folder_, CheckTest::runs_;

TEST_F(CheckTest, AnotherBuildFolderReproducesEveryRun) {
  const ZunRun run = check_with_copy({runs_, "--jobs", "4"});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "9 of 9 runs checked: 9 reproduced, 0 differ\n");
}

TEST_F(CheckTest, AChangedFieldIsOneLineAndExit1) {
  std::vector<json> lines = lines_of(runs_);
  lines[1]["signature"] = lines[1]["signature"].get<std::uint64_t>() ^ 1;
  lines[4]["memory"]["max"] = lines[4]["memory"]["max"].get<std::int64_t>() + 8;
  lines[4]["outcome"] = lines[4]["outcome"] == "solved" ? "unsolved" : "solved";
  const ZunRun run = check_with_copy({written(folder_ + "/changed.jsonl", lines)});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.out.find("changed.jsonl:2: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": signature was "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("changed.jsonl:5: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": outcome was "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": memory.max was "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("9 of 9 runs checked: 7 reproduced, 2 differ"), std::string::npos)
      << run.out;
}

// Each reproducible field an edit can change is compared, not only the outcome and fuel: every
// edited line is named with its field, and the run counts as one that differs.
TEST_F(CheckTest, EveryReproducibleFieldEditedIsNamed) {
  std::vector<json> lines = lines_of(runs_);
  std::vector<std::size_t> generated, files;
  for (std::size_t i = 0; i < lines.size(); ++i)
    (lines[i].contains("instance_sha256") ? files : generated).push_back(i);
  ASSERT_EQ(generated.size(), 6u);
  ASSERT_EQ(files.size(), 3u);
  struct Edit {
    std::size_t line;
    const char* field;
    json value;
  };
  const Edit edits[] = {
      {generated[0], "unsatisfiable", !lines[generated[0]]["unsatisfiable"].get<bool>()},
      {generated[1], "fuel_remaining",
       lines[generated[1]]["fuel_remaining"].get<std::int64_t>() + 1},
      {generated[2], "malformed_saves",
       lines[generated[2]]["malformed_saves"].get<std::uint64_t>() + 1},
      {generated[3], "unsatisfied_clauses", 12345},
      {generated[4], "abi_version", lines[generated[4]]["abi_version"].get<std::uint64_t>() + 1},
      {files[0], "num_variables", lines[files[0]]["num_variables"].get<std::uint64_t>() + 1},
      {files[1], "num_clauses", lines[files[1]]["num_clauses"].get<std::uint64_t>() + 1},
  };
  for (const Edit& edit : edits)
    lines[edit.line][edit.field] = edit.value;
  const ZunRun run = check_with_copy({written(folder_ + "/fields.jsonl", lines)});
  EXPECT_EQ(run.code, 1) << run.err;
  for (const Edit& edit : edits) {
    const std::string named = "fields.jsonl:" + std::to_string(edit.line + 1) + ": ";
    const std::size_t at = run.out.find(named);
    ASSERT_NE(at, std::string::npos) << edit.field << "\n" << run.out;
    EXPECT_NE(run.out.substr(at, run.out.find('\n', at) - at)
                  .find(std::string(": ") + edit.field + " was "),
              std::string::npos)
        << edit.field << "\n"
        << run.out;
  }
  EXPECT_NE(run.out.find("9 of 9 runs checked: 2 reproduced, 7 differ"), std::string::npos)
      << run.out;
}

// The same runs in two files are one case each, as zun collect keeps them: checked once, with the
// repeats counted on standard error.
TEST_F(CheckTest, ACaseInTwoFilesIsCheckedOnce) {
  const ZunRun run = check_with_copy({runs_, runs_, "--sample", "3"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "3 of 9 runs checked: 3 reproduced, 0 differ\n");
  EXPECT_NE(run.err.find("zun check: 9 repeated runs of a case dropped"), std::string::npos)
      << run.err;
}

// Files read one at a time or several at once (--jobs) give the same check: the same repeats
// dropped across files (a repeat made with another plug-in is dropped, not refused), the same
// runs counted and the same sample. Every run's signature is changed, so each run checked is
// named by its file and line.
TEST_F(CheckTest, FilesReadTogetherOrOneAtATimeCheckTheSameRuns) {
  std::vector<json> runs = lines_of(runs_);
  ASSERT_EQ(runs.size(), 9u);
  for (json& run : runs)
    run["signature"] = run["signature"].get<std::uint64_t>() ^ 1;
  json contender = runs[0], no_case = runs[1], other_plugin = runs[1];
  contender["solver"] = "other";
  no_case["seed"] = "5";
  other_plugin["plugin_sha256"] = std::string(64, 'e');
  const std::vector<std::string> files{
      written(folder_ + "/a.jsonl", {runs[0], runs[1], runs[2], runs[3], runs[4]}),
      written(folder_ + "/b.jsonl", {runs[3], contender, runs[5], runs[4], runs[6], no_case}),
      written(folder_ + "/c.jsonl", {runs[0], other_plugin, runs[7], runs[8]}),
  };
  std::vector<ZunRun> checks;
  for (const char* jobs : {"1", "2", "3"}) {
    std::vector<std::string> args = files;
    args.insert(args.end(), {"--sample", "4", "--jobs", jobs});
    checks.push_back(check_with_copy(args));
  }
  const ZunRun& one = checks[0];
  EXPECT_EQ(one.code, 1) << one.err;
  // Of the 9 cases, runs 0, 2, 4 and 6: lines 1, 3 and 5 of a.jsonl and 5 of b.jsonl.
  for (const std::string origin : {"/a.jsonl:1: ", "/a.jsonl:3: ", "/a.jsonl:5: ", "/b.jsonl:5: "})
    EXPECT_NE(one.out.find(folder_ + origin), std::string::npos) << origin << "\n" << one.out;
  EXPECT_NE(one.out.find("4 of 9 runs checked: 0 reproduced, 4 differ"), std::string::npos)
      << one.out;
  for (const std::string note :
       {"4 repeated runs of a case dropped", "1 runs of other solvers", "1 lines name no case"})
    EXPECT_NE(one.err.find(note), std::string::npos) << note << "\n" << one.err;
  for (std::size_t k = 1; k < checks.size(); ++k) {
    EXPECT_EQ(checks[k].code, one.code) << k;
    EXPECT_EQ(checks[k].out, one.out) << k;
    EXPECT_EQ(checks[k].err, one.err) << k;
  }
}

// A run of another plug-in is refused only when it is no repeat: here the first 18 such runs are
// repeats of the first file's cases, and the 19th, a case of its own, is the one named.
TEST_F(CheckTest, ARunOfAnotherPluginAfterManyRepeatsIsRefused) {
  const std::vector<json> runs = lines_of(runs_);
  std::vector<json> others;
  for (int copy = 0; copy < 2; ++copy)
    for (json run : runs) {
      run["plugin_sha256"] = std::string(64, 'e');
      others.push_back(run);
    }
  json own = others[0];
  own["seed"] = std::string(63, '0') + "9";
  others.push_back(own);
  const ZunRun run = check_with_copy({written(folder_ + "/mine.jsonl", runs),
                                      written(folder_ + "/others.jsonl", others), "--jobs", "2"});
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find("others.jsonl:19: the run was made with the plug-in of SHA-256 " +
                         std::string(64, 'e')),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(CheckTest, ASampleChecksKRunsAndAnotherPluginIsRefused) {
  // A sample of none would check nothing and pass.
  const ZunRun none = check_with_copy({runs_, "--sample", "0"});
  EXPECT_EQ(none.code, 2) << none.err;
  EXPECT_NE(none.err.find("--sample 0 checks no run"), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");

  const ZunRun sample = check_with_copy({runs_, "--sample", "2"});
  EXPECT_EQ(sample.code, 0) << sample.err;
  EXPECT_EQ(sample.out, "2 of 9 runs checked: 2 reproduced, 0 differ\n");

  const ZunRun other = run_zun({"check", runs_, "--plugin", SCRIPTED_PLUGIN});
  EXPECT_EQ(other.code, 2) << other.err;
  EXPECT_NE(other.err.find("runs.jsonl:2: the run was made with the plug-in of SHA-256"),
            std::string::npos)
      << other.err;
  EXPECT_EQ(other.out, "");
}

} // namespace
