// A sweep on a real Slurm: a single-node cluster on this machine (slurm_harness.sh), the job
// array submitted by zun bench --slurm, merged by zun collect, and held against the same sweep
// run here by plain zun bench. Needs root (the daemons run as root); skipped otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cluster/submit.hpp"
#include "run_zun.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zun::cluster::run_program;
using zun::testing::run_zun;
using zun::testing::slurp;

// Starts a private Slurm cluster for a test, submits real job arrays to it through zun bench
// --slurm, and checks that zun collect gives the runs a local bench gives. The fixture brings the
// daemons up and points SLURM_CONF at them, so the Slurm programs and zun reach this cluster. The
// sweep tests follow one path: run locally, submit, wait for the array with wait_for, collect,
// then compare run by run under a key that names the case. Times are left out of the comparison
// because they differ between runs. A job that stays queued for longer than the limit below fails
// the test.
constexpr auto job_timeout = std::chrono::seconds(90);

// The runs of a JSON-lines file by case.
std::map<std::string, json> runs_by_case(const std::string& path) {
  std::map<std::string, json> runs;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // A line that is not valid JSON throws here, which gtest reports as a failure of the test.
    const json run = json::parse(line);
    if (run.contains("sweep")) // a task's header, no run
      continue;
    // Seed, size and density identify a case, as in "0 50 3000". The seed is stored as a string in
    // the file, the other two as numbers.
    const std::string key = run.at("seed").get<std::string>() + " " +
                            std::to_string(run.at("num_variables").get<std::uint64_t>()) + " " +
                            std::to_string(run.at("clauses_per_thousand_variables").get<int>());
    // emplace keeps the first run of a key and reports the second as not inserted, so a case that
    // was run or merged twice is a failure and not a silent overwrite.
    EXPECT_TRUE(runs.emplace(key, run).second) << "case repeated in " << path << ": " << key;
  }
  return runs;
}

// Every field that the same sweep must reproduce, wherever it runs.
void expect_same_runs(const std::map<std::string, json>& expected,
                      const std::map<std::string, json>& got) {
  // Equal sizes, together with each expected key being found below, mean that the two sides hold
  // exactly the same cases. A failed ASSERT returns from this helper and not from the test that
  // called it.
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [key, run] : expected) {
    const auto found = got.find(key);
    ASSERT_NE(found, got.end()) << "missing case " << key;
    // A field absent from a run reads as null: absent on both sides counts as equal, while a value
    // on one side alone is a difference.
    for (const char* field :
         {"outcome", "saves", "malformed_saves", "solution", "num_clauses", "unsatisfied_clauses",
          "fuel_budget", "fuel_used", "fuel_remaining", "signature", "memory"})
      EXPECT_EQ(found->second.value(field, json()), run.value(field, json()))
          << field << " of case " << key;
  }
}

// One cluster per test, with its files in a new temporary folder. SetUp starts the daemons through
// the harness script and TearDown stops them, also after a start that failed halfway; a skipped
// test starts nothing and has nothing to stop.
class SlurmCluster : public ::testing::Test {
protected:
  void SetUp() override {
    // The skip returns from SetUp and the test's body is not run, but TearDown still is. It finds
    // started_ false and leaves, which also keeps it from using a dir that was never set.
    if (geteuid() != 0)
      GTEST_SKIP() << "not run as root: the Slurm tests start munged, slurmctld and slurmd as "
                      "root (CI runs them as root)";
    // Short: munged's socket lives in it, and socket paths end at 107 bytes.
    std::string pattern = ::testing::TempDir() + "zun_slurm_XXXXXX";
    // mkdtemp writes the folder's final name over the X's in pattern, so it needs the string's own
    // writable buffer, and dir can be taken from pattern only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a folder in " << pattern;
    dir = pattern;
    const auto started = run_program(SLURM_HARNESS, {"start", dir, std::to_string(getpid())});
    // Set before the result is looked at: a start that failed may have left some daemons running,
    // and TearDown must still stop them.
    started_ = true;
    ASSERT_TRUE(started) << started.failure().message;
    ASSERT_EQ(started->exit_status, 0) << started->out << started->err;
    // Programs started from here on inherit the variable, so sbatch, squeue, scontrol and zun all
    // use this cluster's configuration.
    setenv("SLURM_CONF", (dir + "/slurm.conf").c_str(), 1);
  }

  void TearDown() override {
    if (!started_)
      return;
    // The daemons are stopped before their folder is removed, as their configuration and logs are
    // in it.
    const auto stopped = run_program(SLURM_HARNESS, {"stop", dir});
    EXPECT_TRUE(stopped && stopped->exit_status == 0)
        << (stopped ? stopped->err : stopped.failure().message);
    unsetenv("SLURM_CONF");
    // After a failure the folder is kept, since the daemons' logs in it are the best lead to what
    // went wrong.
    if (!HasFailure())
      fs::remove_all(dir);
    else
      std::cerr << "the Slurm files are kept in " << dir << "\n";
  }

  // Waits until no task of the job is pending or running, then expects each to have completed.
  void wait_for(const std::string& job) {
    // Fixed once, before the loop, so the limit covers the whole array and does not begin anew
    // with each poll.
    const auto deadline = std::chrono::steady_clock::now() + job_timeout;
    for (;;) {
      // -h leaves out the header line, so empty output means that no task is left in the queue.
      // Without it the output would never be empty and the loop would run into the deadline.
      const auto queued = run_program("squeue", {"-h", "-j", job, "-o", "%i %T"});
      ASSERT_TRUE(queued) << queued.failure().message;
      ASSERT_EQ(queued->exit_status, 0) << queued->err;
      if (queued->out.empty())
        break;
      // This returns from wait_for alone. A caller that goes on to use the job's results has to
      // check HasFatalFailure itself.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "job " << job << " still queued after " << job_timeout.count() << " s:\n"
          << queued->out;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Leaving the queue says nothing about success. -t all also lists the tasks that have ended,
    // with their final states, for as long as the controller remembers them.
    const auto ended = run_program("squeue", {"-h", "-j", job, "-t", "all", "-o", "%i %T"});
    ASSERT_TRUE(ended) << ended.failure().message;
    ASSERT_FALSE(ended->out.empty()) << "squeue does not know job " << job;
    std::istringstream lines(ended->out);
    // One line per task, such as "7_0 COMPLETED"; a task that failed, was cancelled or timed out
    // shows another state and is printed.
    for (std::string line; std::getline(lines, line);)
      EXPECT_NE(line.find("COMPLETED"), std::string::npos) << line;
  }

  std::string dir;

private:
  bool started_ = false;
};

TEST_F(SlurmCluster, AWrappedJobRunsAndTheQueueAndCompletionLogSeeIt) {
  const std::string out = dir + "/wrap.out";
  // --parsable reduces sbatch's answer to the job id, followed by a semicolon and the cluster's
  // name if there is one.
  const auto submitted =
      run_program("sbatch", {"--parsable", "-o", out, "--wrap", "echo ran on $(hostname -s)"});
  ASSERT_TRUE(submitted) << submitted.failure().message;
  ASSERT_EQ(submitted->exit_status, 0) << submitted->err;
  // Cuts at whichever comes first, the semicolon or the newline: "12;name\n" and "12\n" both give
  // "12".
  const std::string job = submitted->out.substr(0, submitted->out.find_first_of(";\n"));
  wait_for(job);
  EXPECT_EQ(slurp(out).substr(0, 7), "ran on ");
  // The space after the id is part of the search; without it job 1 would also be found in the
  // record of job 12.
  EXPECT_NE(slurp(dir + "/log/jobcomp.txt").find("JobId=" + job + " "), std::string::npos);
}

TEST_F(SlurmCluster, CollectedSweepEqualsALocalBenchAndARerunTaskLosesNothing) {
  // Sparse and dense difficulties. The small fuel budget ends some dense runs in fuel
  // exhaustion (the signature then comes from the plug-in's exit line), the dense flip limit
  // keeps the others short; the hyperparameter text goes through the script's quoting.
  const std::vector<std::string> sweep = {"bench",
                                          "--seeds",
                                          "0..2",
                                          "--variables",
                                          "50",
                                          "--clauses-per-thousand",
                                          "3000,4300",
                                          "--fuel",
                                          "36000",
                                          "--hyperparameters",
                                          "{\"max_fuel_high\": 2e7}",
                                          "--plugin",
                                          VORANT_PLUGIN};
  std::vector<std::string> local = sweep;
  const std::string local_out = dir + "/local.jsonl";
  local.insert(local.end(), {"--jobs", "2", "--out", local_out});
  const auto here = run_zun(local);
  ASSERT_EQ(here.code, 0) << here.err;
  const auto expected = runs_by_case(local_out);
  // 3 seeds at one size and two densities. Checked first, because an empty or short local file
  // would make the later comparison mean little.
  ASSERT_EQ(expected.size(), 6u);

  // The blanks and quotes in the folder's name and in the comment have to survive the batch
  // script's quoting and the shell that runs it.
  const std::string results = dir + "/results of 'the' sweep";
  const std::string comment = "a comment with 'quotes' and # and \"more\"";
  std::vector<std::string> submit = sweep;
  submit.insert(submit.end(), {"--slurm", "--slurm-tasks", "3", "--out", results,
                               "--slurm-option=--comment=" + comment});
  const auto submitted = run_zun(submit);
  ASSERT_EQ(submitted.code, 0) << submitted.err;
  // The match refers to characters inside submitted.out, so that string must outlive it; the job
  // id is copied out below.
  std::smatch id;
  ASSERT_TRUE(std::regex_search(submitted.out, id, std::regex("Submitted job array ([0-9]+)")))
      << submitted.out;
  // The cluster's limits were read before submitting (this one keeps Slurm's defaults).
  EXPECT_NE(submitted.out.find("(3 tasks; the cluster takes up to 1001: MaxArraySize 1001, "
                               "MaxJobCount 10000)"),
            std::string::npos)
      << submitted.out;
  const std::string job = id[1];
  wait_for(job);
  // A fatal failure inside wait_for has only ended wait_for. Without this check the test would go
  // on to collect shards that may not be finished.
  if (HasFatalFailure())
    return;
  // Shards beyond MaxArraySize are run several to a task, said before anything is submitted.
  std::vector<std::string> too_many = {"bench",
                                       "--seeds",
                                       "0..1999",
                                       "--variables",
                                       "50",
                                       "--clauses-per-thousand",
                                       "3000",
                                       "--plugin",
                                       VORANT_PLUGIN,
                                       "--slurm",
                                       "--slurm-no-submit",
                                       "--slurm-tasks",
                                       "1500",
                                       "--out",
                                       dir + "/too many"};
  // 2000 cases in 1500 shards are more than the 1001 tasks allowed, so two shards go to a task:
  // 750 tasks, ids 0 to 749. Nothing is submitted, so the cluster has no work from this.
  const auto spread = run_zun(too_many);
  EXPECT_EQ(spread.code, 0) << spread.err;
  EXPECT_NE(spread.out.find("1500 shards in 750 tasks of 2 shards each: MaxArraySize is 1001 "
                            "(task ids 0 to 1000)"),
            std::string::npos)
      << spread.out;
  EXPECT_NE(slurp(dir + "/too many/zun-bench.sbatch").find("#SBATCH --array=0-749\n"),
            std::string::npos);
  // Asks the controller itself what it received: the comment must come back exactly as it was
  // given, quotes and # included.
  const auto shown = run_program("scontrol", {"show", "job", job + "_0"});
  ASSERT_TRUE(shown) << shown.failure().message;
  EXPECT_NE(shown->out.find("Comment=" + comment), std::string::npos) << shown->out;

  const std::string merged = dir + "/merged.jsonl";
  const auto collected = run_zun({"collect", results, "-o", merged});
  ASSERT_EQ(collected.code, 0) << collected.err;
  EXPECT_NE(collected.out.find("clauses/1000"), std::string::npos) << collected.out;
  EXPECT_NE(collected.err.find("all 6 cases of the sweep are in"), std::string::npos)
      << collected.err;
  expect_same_runs(expected, runs_by_case(merged));

  // Task 1 killed while writing its second run: the rerun keeps the first as it was. Its file
  // starts with the task's sweep header, then the runs.
  const std::string shard = results + "/shard-1.jsonl";
  const std::string written = slurp(shard);
  // Searching backwards from position 0 can match at the very start and nowhere else, so this
  // tests for a prefix.
  ASSERT_EQ(written.rfind("{\"sweep\":", 0), 0u);
  // The inner search finds the end of the header, the outer one the end of the first run; one past
  // that is where the second run begins. With newlines at 99 and 499, first_end is 500.
  const std::size_t first_end = written.find('\n', written.find('\n') + 1) + 1;
  // The second run must be longer than the 20 bytes kept of it, or the cut below would not leave a
  // half-written line.
  ASSERT_GT(written.size(), first_end + 20);
  // Leaves the header, the first run and 20 bytes of the second with no newline, as a task killed
  // in mid-write would. The temporary stream is closed at the end of the statement, so collect
  // sees the shortened file.
  std::ofstream(shard, std::ios::binary | std::ios::trunc) << written.substr(0, first_end + 20);
  const auto cut = run_zun({"collect", results});
  EXPECT_NE(cut.err.find("shard-1.jsonl:3: dropped a half-written last line"), std::string::npos)
      << cut.err;
  // Six cases over three tasks are two to a shard, so the lost line is the one case missing, and
  // it is counted for shard 1.
  EXPECT_NE(cut.err.find("5 of 6 cases of the sweep are in; missing: 1 in shard 1\n"),
            std::string::npos)
      << cut.err;
  // --array on sbatch's command line takes precedence over the script's #SBATCH line, so task 1
  // alone is run again.
  const auto rerun =
      run_program("sbatch", {"--parsable", "--array=1", results + "/zun-bench.sbatch"});
  ASSERT_TRUE(rerun) << rerun.failure().message;
  ASSERT_EQ(rerun->exit_status, 0) << rerun->err;
  wait_for(rerun->out.substr(0, rerun->out.find_first_of(";\n")));
  const std::string rewritten = slurp(shard);
  // Compared byte for byte, times included: had the first case been run again, its times would
  // almost surely differ.
  EXPECT_EQ(rewritten.substr(0, first_end), written.substr(0, first_end));
  // The rerun adds its own header before its run.
  EXPECT_EQ(std::count(rewritten.begin(), rewritten.end(), '\n'), 4);

  const auto again = run_zun({"collect", results, "-o", merged});
  ASSERT_EQ(again.code, 0) << again.err;
  // Compared with the same local runs as before, so an interrupted and resumed task must leave no
  // trace in the merged results.
  expect_same_runs(expected, runs_by_case(merged));
}

// One array sweep of formula files (two families), a generated difficulty and a contender: the
// tasks walk the folder, run both solvers, and the collection holds every case once, as here.
TEST_F(SlurmCluster, AnArraySweepMixesFilesAGeneratedDifficultyAndAContender) {
  // The two subfolders become the families of their files; "chain" is looked for again in the
  // collected table.
  const std::string set = dir + "/set";
  fs::create_directories(set + "/small");
  fs::create_directories(set + "/chain");
  // Small formulas in DIMACS form: the p line gives the counts of variables and clauses, and a 0
  // ends each clause.
  std::ofstream(set + "/small/a.cnf") << "p cnf 3 2\n1 -2 0\n2 3 0\n";
  std::ofstream(set + "/chain/b.cnf") << "p cnf 4 3\n1 -2 0\n2 -3 0\n3 -4 0\n";
  // The second solver is given as name=command line, and its runs are filed under the name before
  // the equals sign.
  const std::vector<std::string> sweep = {"bench",
                                          set,
                                          "--seeds",
                                          "0..1",
                                          "--variables",
                                          "30",
                                          "--clauses-per-thousand",
                                          "3000",
                                          "--solver",
                                          "vorant",
                                          "--solver",
                                          "fake=" + std::string(SOLVERS_DIR) +
                                              "/fake_solver.sh seed {seed}",
                                          "--timeout",
                                          "20",
                                          "--plugin",
                                          VORANT_PLUGIN};
  // The runs by solver, instance (difficulty or file name) and seed.
  auto runs_of = [](const std::string& path) {
    // Unlike runs_by_case, the key must also hold the solver and the instance, because here two
    // solvers run the same seeds on files as well as on a generated difficulty.
    std::map<std::string, json> runs;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      const json run = json::parse(line);
      if (run.contains("sweep"))
        continue;
      // A run with a file hash came from a formula file and is named by file and family, such as
      // "a.cnf small"; a generated one is named by its size, "30". The file name is used without
      // its folders, and the family keeps files of the same name apart.
      const std::string instance =
          run.contains("instance_sha256")
              ? fs::path(run.at("instance").get<std::string>()).filename().string() + " " +
                    run.at("family").get<std::string>()
              : std::to_string(run.at("num_variables").get<std::uint64_t>());
      const std::string key = run.at("solver").get<std::string>() + " " + instance + " " +
                              run.at("seed").get<std::string>();
      // A repeated key means that two tasks ran the same case, or that the merge took one twice.
      EXPECT_TRUE(runs.emplace(key, run).second) << "case repeated in " << path << ": " << key;
    }
    return runs;
  };
  std::vector<std::string> local = sweep;
  const std::string local_out = dir + "/mixed-local.jsonl";
  local.insert(local.end(), {"--jobs", "2", "--out", local_out});
  const auto here = run_zun(local);
  ASSERT_EQ(here.code, 0) << here.err;
  const auto expected = runs_of(local_out);
  ASSERT_EQ(expected.size(), 12u); // 3 instances x 2 seeds x 2 solvers

  const std::string results = dir + "/mixed";
  std::vector<std::string> submit = sweep;
  // Twelve cases over four tasks, so files, generated formulas and both solvers have to be divided
  // among the tasks with no case lost or run twice.
  submit.insert(submit.end(), {"--slurm", "--slurm-tasks", "4", "--out", results});
  const auto submitted = run_zun(submit);
  ASSERT_EQ(submitted.code, 0) << submitted.err;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(submitted.out, id, std::regex("Submitted job array ([0-9]+)")))
      << submitted.out;
  wait_for(id[1]);
  // As in the test above, a failed wait must end the test here, before the shards are read.
  if (HasFatalFailure())
    return;
  const std::string merged = dir + "/mixed-merged.jsonl";
  const auto collected = run_zun({"collect", results, "-o", merged});
  ASSERT_EQ(collected.code, 0) << collected.err;
  EXPECT_NE(collected.err.find("all 12 cases of the sweep are in"), std::string::npos)
      << collected.err;
  EXPECT_NE(collected.out.find("fake"), std::string::npos) << collected.out;
  EXPECT_NE(collected.out.find("chain"), std::string::npos) << collected.out;
  const auto got = runs_of(merged);
  // Together with the lookups below, this rules out both missing and additional cases.
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [key, run] : expected) {
    const auto found = got.find(key);
    ASSERT_NE(found, got.end()) << "missing case " << key;
    // The hash shows that the tasks read the same file contents as the local run. A generated
    // instance has none, so there null is compared with null.
    for (const char* field : {"outcome", "solution", "fuel_used", "signature", "instance_sha256"})
      EXPECT_EQ(found->second.value(field, json()), run.value(field, json()))
          << field << " of case " << key;
  }
}

} // namespace
