// zun bench --slurm and zun collect from the command line, without a Slurm: the refusals, the
// script written by --slurm-no-submit run by hand task by task, and the merge of its shards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cluster/submit.hpp"
#include "run_zun.hpp"

namespace {

namespace fs = std::filesystem;
using zun::cluster::run_program;
using zun::testing::run_zun;
using zun::testing::slurp;

// Runs zun bench --slurm and zun collect as child programs and judges them by exit code, output
// and the files they leave. The sweep tests start from one small command line, which sweep()
// completes with the options under test, and everything is written below a folder that belongs to
// the running test. SlurmLimitsCommand adds a scontrol of its own on PATH, so that the array's
// size can be checked against a known limit. With --slurm-no-submit nothing is queued: a test
// reads the batch script, or runs it with a task id set by hand and then collects the shards.
class SlurmCommand : public ::testing::Test {
protected:
  // The process id and the test's name make the folder unique, so tests running side by side do
  // not share files. It is emptied first because a process id can come round again and find the
  // remains of a killed run.
  void SetUp() override {
    dir = ::testing::TempDir() + "zun_slurm_cli_" + std::to_string(getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Seeds 0, 1 and 2 at one size and one density make 3 cases, the number that the messages about
  // tasks and collected cases depend on. The extra options go at the end, after the plug-in.
  std::vector<std::string> sweep(std::vector<std::string> more) const {
    std::vector<std::string> args = {"bench",       "--seeds",  "0..2",
                                     "--variables", "30",       "--clauses-per-thousand",
                                     "3000",        "--plugin", VORANT_PLUGIN};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::string dir;
};

TEST_F(SlurmCommand, RefusesWhatTheJobArrayCannotCarry) {
  struct Row {
    std::vector<std::string> args;
    // 2 where the command line itself is refused, 4 where the plug-in file cannot be found.
    int code;
    std::string message;
  };
  const std::string out = dir + "/r";
  // The bounds are tried just outside their range: with 3 cases, 0 and 4 tasks are refused, and
  // 4000001 meets the fixed maximum instead of the case count. Seeds 0 to 18446744073709551615 are
  // 2^64 cases, one more than a 64-bit count can hold. --arr is refused like --array because long
  // options may be shortened to an unambiguous prefix. A newline in an option or in the folder's
  // path would start a new line in the batch script, so both are refused.
  const Row rows[] = {
      {sweep({"--slurm"}), 2, "--slurm needs --out FOLDER"},
      {sweep({"--slurm", "--out", out, "--shard", "0/2"}), 2, "--shard is the batch script's own"},
      {sweep({"--slurm", "--out", out, "--resume"}), 2, "--resume is the batch script's own"},
      {sweep({"--slurm", "--out", out, "--slurm-tasks", "0"}), 2, "the sweep has 3 cases"},
      {sweep({"--slurm", "--out", out, "--slurm-tasks", "4"}), 2, "so 1 to 3 tasks"},
      {sweep({"--slurm", "--out", out, "--slurm-tasks", "x"}), 2, "--slurm-tasks"},
      {sweep({"--slurm", "--out", out, "--slurm-tasks", "4000001"}), 2, "at most 4000000"},
      {{"bench", "--seeds", "0..18446744073709551615", "--variables", "30",
        "--clauses-per-thousand", "3000", "--plugin", VORANT_PLUGIN, "--slurm", "--out", out},
       2,
       "is 2^64 cases or more"},
      {sweep({"--slurm", "--out", out, "--slurm-option=--array=0-9"}), 2, "--slurm-tasks"},
      {sweep({"--slurm", "--out", out, "--slurm-option=--arr=3"}), 2, "--slurm-tasks"},
      {sweep({"--slurm", "--out", out, "--slurm-option=--comment=a\nrm -rf /"}), 2,
       "control character"},
      {sweep({"--slurm", "--out", out, "--slurm-option=time=10"}), 2, "not an sbatch option"},
      {sweep({"--slurm", "--out", out + "\ntouch " + out + "-injected"}), 2,
       "--out: the results folder's path holds a control character (byte 0x0a"},
      {{"bench", "--seeds", "5..1", "--variables", "30", "--clauses-per-thousand", "3000",
        "--plugin", VORANT_PLUGIN, "--slurm", "--out", out},
       2,
       "--seeds '5..1' is empty"},
      {sweep({"--slurm", "--out", out, "--portfolio", "3", "--jobs", "2"}), 2,
       "--portfolio 3 runs 3 workers at once, more than the 2 job slots of --jobs"},
      {sweep({"--slurm-tasks", "2", "--out", out}), 2, "--slurm-tasks goes with --slurm"},
      {sweep({"--slurm-no-submit", "--out", out}), 2, "--slurm-no-submit goes with --slurm"},
      {{"bench", "--seeds", "0", "--variables", "30", "--clauses-per-thousand", "3000", "--plugin",
        dir + "/missing.so", "--slurm", "--out", out},
       4,
       "missing.so"},
  };
  for (const Row& row : rows) {
    const auto run = run_zun(row.args);
    // These checks do not stop the loop, so one run of the test shows all the rows that differ;
    // the expected message names the row.
    EXPECT_EQ(run.code, row.code) << row.message << "\n" << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // The rows share one results folder, so a single look after the loop covers them. The path with
  // the newline is a different folder and needs its own check.
  EXPECT_FALSE(fs::exists(out)) << "a refused sweep left its folder behind";
  EXPECT_FALSE(fs::exists(out + "\ntouch " + out + "-injected"));
}

// Three cases are split over two tasks, run one after the other with a collect after each, so both
// the incomplete and the complete merge are seen. A plain local bench of the same sweep then gives
// the runs to compare with.
TEST_F(SlurmCommand, TheWrittenScriptRunByHandGivesTheRunsOfALocalBench) {
  const std::string results = dir + "/results";
  const auto written =
      run_zun(sweep({"--slurm", "--slurm-tasks", "2", "--slurm-no-submit", "--hyperparameters",
                     "{\"max_fuel\": 5e5}", "--out", results}));
  // Fatal, since the rest of the test runs the script this call writes.
  ASSERT_EQ(written.code, 0) << written.err;
  const std::string script = results + "/zun-bench.sbatch";
  EXPECT_NE(written.out.find("sbatch " + script), std::string::npos) << written.out;
  // The ASSERT inside leaves the lambda, not the test: a task that could not be started is
  // recorded as a failure and the test goes on to the collect.
  auto run_task = [&script](const std::string& task) {
    // env sets the task id for the child alone, so the test's own environment stays as it was and
    // the next task can be given another id.
    const auto ran =
        run_program("/usr/bin/env", {"SLURM_ARRAY_TASK_ID=" + task, "/bin/sh", script});
    ASSERT_TRUE(ran) << ran.failure().message;
    EXPECT_EQ(ran->exit_status, 0) << ran->err;
  };
  // Kept beside the results folder, not in it, because collect takes the *.jsonl files of the
  // folder it is given as shards.
  const std::string merged = dir + "/merged.jsonl";
  run_task("0");
  // Shard 0 holds two of the three cases, so one is missing from shard 1. An incomplete sweep
  // still exits with 0; the gap is told on stderr, together with the sbatch line that reruns just
  // the missing task.
  const auto partial = run_zun({"collect", results});
  ASSERT_EQ(partial.code, 0) << partial.err;
  EXPECT_NE(partial.err.find("2 of 3 cases of the sweep are in; missing: 1 in shard 1\n"),
            std::string::npos)
      << partial.err;
  EXPECT_NE(partial.err.find("rerun those tasks: sbatch --array=1 " + script), std::string::npos)
      << partial.err;

  run_task("1");
  const auto collected = run_zun({"collect", results, "-o", merged});
  ASSERT_EQ(collected.code, 0) << collected.err;
  EXPECT_NE(collected.err.find("3 runs from 2 files"), std::string::npos) << collected.err;
  EXPECT_NE(collected.err.find("all 3 cases of the sweep are in"), std::string::npos)
      << collected.err;

  const std::string local = dir + "/local.jsonl";
  // The hyperparameters must be the same text as in the script, or the two sides would not be the
  // same sweep.
  const auto here = run_zun(sweep({"--hyperparameters", "{\"max_fuel\": 5e5}", "--out", local}));
  ASSERT_EQ(here.code, 0) << here.err;
  // The same runs, line for line, but for the times.
  auto lines_without_times = [](const std::string& path) {
    // The pattern removes a field's name together with its number, so "wall_seconds":1.25 and
    // "wall_seconds":0.9 both vanish and leave equal lines. Whatever else differs in a line, even
    // the order of its fields, still fails the comparison.
    std::vector<std::string> lines;
    std::istringstream text(slurp(path));
    for (std::string line; std::getline(text, line);)
      if (!line.starts_with("{\"sweep\":")) // each task's header names its own start
        lines.push_back(std::regex_replace(
            line, std::regex("\"((wall|call|cpu)_seconds|max_rss_bytes)\":[0-9.e+-]+"), ""));
    return lines;
  };
  auto merged_lines = lines_without_times(merged);
  // Both sides are sorted because the order of the runs in a file is not part of what is compared.
  std::sort(merged_lines.begin(), merged_lines.end());
  auto local_lines = lines_without_times(local);
  std::sort(local_lines.begin(), local_lines.end());
  EXPECT_EQ(merged_lines, local_lines);

  // The same sweep again into the same folder is allowed (the tasks resume); another is not.
  EXPECT_EQ(run_zun(sweep({"--slurm", "--slurm-tasks", "2", "--slurm-no-submit",
                           "--hyperparameters", "{\"max_fuel\": 5e5}", "--out", results}))
                .code,
            0);
  // Leaving out the hyperparameters is enough to make it another sweep. Were it accepted, one
  // folder would mix the shards of two sweeps and collect would merge runs that do not belong
  // together.
  const auto other =
      run_zun(sweep({"--slurm", "--slurm-tasks", "2", "--slurm-no-submit", "--out", results}));
  EXPECT_EQ(other.code, 2);
  EXPECT_NE(other.err.find("holds the batch script of another sweep"), std::string::npos)
      << other.err;
}

// A portfolio's workers are a task's CPUs: without --jobs each task runs one case at a time on
// as many as the portfolio has workers.
TEST_F(SlurmCommand, APortfolioSweepAsksForACpuPerWorker) {
  const std::string results = dir + "/results";
  const auto written = run_zun(sweep({"--slurm", "--slurm-tasks", "1", "--slurm-no-submit",
                                      "--portfolio", "3", "--out", results}));
  ASSERT_EQ(written.code, 0) << written.err;
  const std::string script = slurp(results + "/zun-bench.sbatch");
  // Three workers running at once need three CPUs, and --jobs must reach the same number: a
  // portfolio of 3 with fewer job slots is refused by bench itself.
  EXPECT_NE(script.find("#SBATCH --cpus-per-task=3\n"), std::string::npos) << script;
  EXPECT_NE(script.find("--portfolio 3"), std::string::npos) << script;
  EXPECT_NE(script.find("--jobs 3"), std::string::npos) << script;
}

// A stand-in scontrol in dir/fake that reports MaxArraySize 5; PATH is set for the test's runs.
class SlurmLimitsCommand : public SlurmCommand {
protected:
  void SetUp() override {
    // Must come first: the base class sets dir, and the paths below are built from it.
    SlurmCommand::SetUp();
    fs::create_directories(dir + "/fake");
    const std::string scontrol = dir + "/fake/scontrol";
    // The stream is a temporary, closed at the end of this statement. The script is thus complete
    // on disk, and not open for writing, before anything tries to execute it.
    std::ofstream(scontrol) << "#!/bin/sh\nprintf 'ClusterName = fake\\nMaxArraySize = 5\\n"
                               "MaxJobCount = 10000\\n'\n";
    // A newly created file has no execute permission, and without it the script could not be run
    // as scontrol.
    fs::permissions(scontrol, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // A copy is needed because a later setenv may invalidate the pointer from getenv. The null
    // check matters too, as a std::string cannot be built from a null pointer.
    saved_path_ = path ? path : "";
  }
  void TearDown() override {
    // PATH belongs to the whole process, so it is put back before the next test runs.
    setenv("PATH", saved_path_.c_str(), 1);
    SlurmCommand::TearDown();
  }
  std::string saved_path_;
};

// The array fits the cluster: tasks asked for beyond its MaxArraySize are refused naming it and
// the option that fits; without --slurm-tasks the array is sized by the cases' work within it;
// --slurm-throttle is the array's %K.
TEST_F(SlurmLimitsCommand, TheArrayIsSizedWithinTheClustersLimits) {
  // The folder goes in front, so this scontrol is found before a real one, while the other
  // programs on PATH stay within reach.
  setenv("PATH", (dir + "/fake:" + saved_path_).c_str(), 1);
  struct Row {
    std::vector<std::string> more;
    int code;
    std::string expected; // in the script, or in the error
    // A second text to find, given by the rows whose tasks run several shards. The check of the
    // printed layout also goes by whether it is empty.
    std::string more_in_script = "";
  };
  // With at most 5 tasks, 6 shards go two to a task, giving 3 tasks with ids 0 to 2. Ten shards
  // fill 5 tasks, and a task steps from shard to shard by the task count: 0, then 5. Seven shards
  // need 4 tasks, and the loop's bound of 7 leaves one of them with a single shard. Without
  // --slurm-tasks, 10 cases and no timeout fill the 5 tasks allowed.
  const Row rows[] = {
      // Beyond MaxArraySize, each task runs several shards, as evenly as they go.
      {{"--slurm-tasks", "6"}, 0, "#SBATCH --array=0-2\n", "--shard \"$shard/6\""},
      {{"--slurm-tasks", "10"}, 0, "#SBATCH --array=0-4\n", "  shard=$((shard + 5))\n"},
      {{"--slurm-tasks", "7"}, 0, "#SBATCH --array=0-3\n", "while [ \"$shard\" -lt 7 ]"},
      {{}, 0, "#SBATCH --array=0-4\n"},
      {{"--timeout", "60"}, 0, "#SBATCH --array=0-0\n"}, // ten minutes of work: one task
      {{"--slurm-tasks", "5", "--slurm-throttle", "2"}, 0, "#SBATCH --array=0-4%2\n"},
      {{"--slurm-throttle", "0"}, 2, "--slurm-throttle 0: give 1 to 5 tasks"},
      {{"--slurm-throttle", "6"}, 2, "--slurm-throttle"},
  };
  for (const Row& row : rows) {
    const std::string results = dir + "/results";
    // The rows are different sweeps, and a folder that holds another sweep's script is refused, so
    // each row starts without one.
    fs::remove_all(results);
    std::vector<std::string> args = {"bench",
                                     "--seeds",
                                     "0..9",
                                     "--variables",
                                     "30",
                                     "--clauses-per-thousand",
                                     "3000",
                                     "--plugin",
                                     VORANT_PLUGIN,
                                     "--slurm",
                                     "--slurm-no-submit",
                                     "--out",
                                     results};
    args.insert(args.end(), row.more.begin(), row.more.end());
    const auto run = run_zun(args);
    ASSERT_EQ(run.code, row.code) << row.expected << "\n" << run.err;
    // A refused row has no script to read, so its expected text is looked for in the error output.
    const std::string text = row.code == 0 ? slurp(results + "/zun-bench.sbatch") : run.err;
    EXPECT_NE(text.find(row.expected), std::string::npos) << text;
    EXPECT_NE(text.find(row.more_in_script), std::string::npos) << text;
    // The layout is said when a task runs several shards, and only then.
    EXPECT_EQ(run.out.find(" shards in "),
              row.more_in_script.empty() ? std::string::npos : run.out.find(' ', 11))
        << run.out;
  }
  // 7 shards in 4 tasks do not divide evenly, hence "up to 2": three tasks run two shards and one
  // runs one.
  const auto said = run_zun({"bench", "--seeds", "0..9", "--variables", "30",
                             "--clauses-per-thousand", "3000", "--plugin", VORANT_PLUGIN, "--slurm",
                             "--slurm-no-submit", "--slurm-tasks", "7", "--out", dir + "/said"});
  ASSERT_EQ(said.code, 0) << said.err;
  EXPECT_NE(said.out.find("zun bench: 7 shards in 4 tasks of up to 2 shards each: MaxArraySize is "
                          "5 (task ids 0 to 4) (scontrol show config)\n"),
            std::string::npos)
      << said.out;
  EXPECT_NE(slurp(dir + "/said/sweep.json").find("\"array_tasks\":4"), std::string::npos);
}

TEST_F(SlurmLimitsCommand, WithoutScontrolOrSbatchTheSubmissionFailsAndSaysWhy) {
  // This folder is never created, so no program can be found through PATH.
  setenv("PATH", (dir + "/empty").c_str(), 1);
  const auto no_scontrol = run_zun(sweep({"--slurm", "--out", dir + "/r"}));
  EXPECT_EQ(no_scontrol.code, 6) << no_scontrol.err;
  EXPECT_NE(no_scontrol.err.find("cannot read the cluster's limits on job arrays before "
                                 "submitting: cannot run scontrol: not found"),
            std::string::npos)
      << no_scontrol.err;
  // Now scontrol answers and sbatch is still absent, which moves the failure one step on. The
  // script needs nothing else from PATH: its interpreter is named by full path, and printf is
  // built into the usual shells.
  setenv("PATH", (dir + "/fake").c_str(), 1);
  const auto no_sbatch = run_zun(sweep({"--slurm", "--out", dir + "/r"}));
  EXPECT_EQ(no_sbatch.code, 6) << no_sbatch.err;
  EXPECT_NE(no_sbatch.err.find("cannot run sbatch: not found"), std::string::npos) << no_sbatch.err;
}

TEST_F(SlurmCommand, CollectRefusesFoldersItCannotMerge) {
  struct Row {
    std::string folder;
    std::string file_text; // of shard-0.jsonl; empty: none
    std::string message;
  };
  // The order matters: the row that expects no shard file must come before the rows that write
  // one, as the file stays in dir from then on. In the last row the bad line is followed by
  // another, so it cannot pass for the half-written end of a killed task, which collect drops.
  const Row rows[] = {
      {dir + "/absent", "", "absent"},
      {dir, "", "holds no shard file (*.jsonl) yet"},
      {dir, "{\"seed\": 1}\n", "shard-0.jsonl:1: missing field \"outcome\""},
      {dir, "garbage\n{}\n", "shard-0.jsonl:1: invalid JSON"},
  };
  for (const Row& row : rows) {
    // Opening the stream truncates the file, so a row's text replaces that of the row before.
    if (!row.file_text.empty())
      std::ofstream(dir + "/shard-0.jsonl") << row.file_text;
    const auto run = run_zun({"collect", row.folder});
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

} // namespace
