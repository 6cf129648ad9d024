// What a researcher takes from a results file must be true, and no tool may destroy one: outputs
// that are inputs (by name, through a link, as a hard link, or each other) and files a running
// sweep holds locked are refused; records the record table does not allow are refused with
// FILE:LINE; a case held by two files counts once. One table row each: the command, its exit
// status and the line expected on standard error; every input is checked unchanged afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

#include "run_zun.hpp"

namespace {

namespace fs = std::filesystem;
using zun::testing::run_zun;
using zun::testing::slurp;
using zun::testing::temp_path;
using zun::testing::ZunRun;

std::string hex_seed(unsigned k) {
  std::string hex(64, '0');
  hex[0] = static_cast<char>('0' + k / 16);
  hex[1] = "0123456789abcdef"[k % 16];
  return hex;
}

// A run of a generated case, with more fields.
std::string record(unsigned seed, const std::string& extra = "",
                   const std::string& outcome = "solved") {
  return R"({"outcome": ")" + outcome +
         R"(", "num_variables": 4, "num_clauses": 3, )"
         R"("clauses_per_thousand_variables": 750, "wall_seconds": 0.1, "seed": ")" +
         hex_seed(seed) + "\"" + extra + "}\n";
}

class ResultsGuard : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = temp_path("results_guard");
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/shards");
    results_ = record(1) + record(2) + record(3);
    std::ofstream(dir_ + "/R.jsonl") << results_;
    std::ofstream(dir_ + "/shards/shard-0.jsonl") << results_;
    std::ofstream(dir_ + "/x.cnf") << "p cnf 2 1\n1 2 0\n";
    std::ofstream(dir_ + "/list") << "x.cnf\n";
    fs::create_symlink(dir_ + "/R.jsonl", dir_ + "/link.html");
    fs::create_hard_link(dir_ + "/R.jsonl", dir_ + "/hard.html");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `zun ARGS` in the test's folder through the shell (so links and lists resolve there).
  ZunRun zun(const std::string& args) {
    return run_zun({"-c", "cd \"$1\" && \"$0\" " + args, ZUN_BINARY, dir_}, "/dev/null", "/bin/sh");
  }

  std::string dir_, results_;
};

TEST_F(ResultsGuard, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  struct Case {
    std::string args;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {"report R.jsonl -o R.jsonl", 2, "zun: -o R.jsonl is one of its inputs"},
      {"report R.jsonl -o page.html --csv R.jsonl", 2, "zun: --csv R.jsonl is one of its inputs"},
      {"report R.jsonl -o link.html", 2, "zun: -o link.html is the input R.jsonl"},
      {"report R.jsonl -o hard.html", 2, "zun: -o hard.html is the input R.jsonl"},
      {"report R.jsonl -o ./R.jsonl", 2, "zun: -o ./R.jsonl is the input R.jsonl"},
      {"report R.jsonl -o page.html --csv page.html", 2,
       "zun: -o and --csv name the same file, page.html: name two files"},
      {"collect shards -o shards/shard-0.jsonl", 2,
       "zun: -o shards/shard-0.jsonl is one of its inputs"},
      {"bench x.cnf --out x.cnf --seeds 1 --jobs 1", 2, "zun: --out x.cnf is one of its inputs"},
      {"bench @list --out list --seeds 1 --jobs 1", 2, "zun: --out list is one of its inputs"},
  };
  for (const Case& c : cases) {
    const ZunRun run = zun(c.args);
    EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.err;
    EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << c.args << "\n" << run.err;
    EXPECT_EQ(slurp(dir_ + "/R.jsonl"), results_) << c.args;
    EXPECT_EQ(slurp(dir_ + "/shards/shard-0.jsonl"), results_) << c.args;
    EXPECT_EQ(slurp(dir_ + "/x.cnf"), "p cnf 2 1\n1 2 0\n") << c.args;
    EXPECT_EQ(slurp(dir_ + "/list"), "x.cnf\n") << c.args;
    EXPECT_FALSE(fs::exists(dir_ + "/page.html")) << c.args;
  }
  // The guard refuses only what it must: a page of its own is written.
  EXPECT_EQ(zun("report R.jsonl -o page.html --csv runs.csv").code, 0);
}

// A results file a sweep appends to is locked (flock) while it does: collect and report refuse to
// replace it, and write once it is free.
TEST_F(ResultsGuard, AFileASweepHoldsLockedIsNotReplaced) {
  const std::string live = dir_ + "/live.jsonl";
  std::ofstream(live) << results_;
  const int fd = open(live.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  for (const std::string args : {"collect shards -o live.jsonl", "report R.jsonl -o live.jsonl"}) {
    const ZunRun run = zun(args);
    EXPECT_EQ(run.code, 2) << args << "\n" << run.err;
    EXPECT_EQ(run.err.rfind("zun: -o live.jsonl is in use: a running zun bench", 0), 0u)
        << args << "\n"
        << run.err;
    EXPECT_EQ(slurp(live), results_);
  }
  close(fd);
  EXPECT_EQ(zun("collect shards -o live.jsonl").code, 0);
  EXPECT_EQ(slurp(live), results_); // the merge of the one shard, in case order
}

// Records that the record table does not allow are refused by every reader, naming file and line.
TEST_F(ResultsGuard, RecordsTheTableDoesNotAllowAreRefusedByEveryReader) {
  struct Case {
    std::string line;
    std::string error; // after "zun: bad.jsonl:2: "
  };
  const Case cases[] = {
      {record(9, R"(, "outcome": "pwned")"), "the key \"outcome\" appears twice in one object"},
      {R"({"outcome": "pwned", "num_variables": 1, "wall_seconds": 1, "clauses_per_thousand_variables": 1})"
       "\n",
       "field \"outcome\": 'pwned' is no outcome"},
      {record(9, R"(, "solution": "2222")"), "field \"solution\": byte 1 is '2'"},
      {record(9, R"(, "solver": "")"), "field \"solver\": an empty name"},
      {record(9, R"(, "family": "a", "solver": "x\u001b[2J")"),
       "field \"solver\": a name with a control character"},
      {record(9, R"(, "zun_version": ")" + std::string(5000, 'v') + "\""),
       "field \"zun_version\": 5000 bytes, more than the 4096 it may hold"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir_ + "/bad.jsonl") << record(1) << c.line;
    for (const std::string args : {"report bad.jsonl -o page.html", "check bad.jsonl"}) {
      const ZunRun run = zun(args);
      EXPECT_EQ(run.code, 3) << args << "\n" << run.err;
      EXPECT_EQ(run.err.rfind("zun: bad.jsonl:2: " + c.error, 0), 0u) << args << "\n" << run.err;
    }
    std::ofstream(dir_ + "/shards/shard-1.jsonl") << record(1) << c.line;
    const ZunRun collect = zun("collect shards");
    EXPECT_EQ(collect.code, 3) << collect.err;
    EXPECT_NE(collect.err.find("shard-1.jsonl:2: " + c.error), std::string::npos) << collect.err;
  }
}

// Two files holding the same cases are one set of runs in the report, as in zun collect.
TEST_F(ResultsGuard, ACaseInTwoFilesCountsOnceInTheReport) {
  std::ofstream(dir_ + "/more.jsonl") << record(3) << record(4);
  const ZunRun run = zun("report R.jsonl more.jsonl -o page.html --csv runs.csv");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "zun report: 1 repeated runs of a case dropped (the first of each case is "
                     "counted, as zun collect keeps it)\n");
  const std::string csv = slurp(dir_ + "/runs.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 4) << csv; // header, four cases
  EXPECT_NE(slurp(dir_ + "/page.html").find("4 runs"), std::string::npos);
}

// A solver that failed on every run of a row is said at the end of the merge, as of a sweep.
TEST_F(ResultsGuard, ACollectOfFailedRunsWarnsOfTheSolver) {
  std::ofstream(dir_ + "/shards/shard-1.jsonl")
      << record(7, R"(, "solver": "broken", "error": "exit 1: %")", "solver_error");
  const ZunRun run = zun("collect shards");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("zun collect: warning: broken failed 1 of 1 runs on 4 variables at 750 "
                         "clauses per thousand; the first: solver_error: exit 1: %\n"),
            std::string::npos)
      << run.err;
}

} // namespace
