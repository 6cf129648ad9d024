// The batch script: the shell runs the command it names with exactly the words it was given,
// whatever those words hold, and sbatch reads back exactly the options it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cluster/batch_script.hpp"
#include "cluster/submit.hpp"
#include "run_zun.hpp"

namespace {

using zun::testing::temp_path;

using zun::cluster::batch_script;
using zun::cluster::check_slurm_option;
using zun::cluster::run_program;
using zun::cluster::sbatch_word;
using zun::cluster::shell_word;
using zun::cluster::SweepJob;

// The stream closes when the function returns, so a shell started next reads the whole script;
// binary mode keeps the bytes as given.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Words that a shell or sbatch would take apart, expand or run if they were written bare.
const std::vector<std::string> awkward_words = {
    "plain-word_1.0",
    "two words",
    "it's",
    "\"double\"",
    "$HOME",
    "${SLURM_ARRAY_TASK_ID}",
    "`id`",
    "$(id)",
    "a;b&c|d",
    "*.jsonl",
    "~",
    "#not a comment",
    "back\\slash",
    "line\nfeed",
    "tab\there",
    "{\"max_fuel\": 3e6}",
    "'",
    "''",
    "=",
    "%A_%a",
};

// printf applies its format again for each further argument, so the output is every word followed
// by a NUL. No argument can hold a NUL, whereas a line feed is part of one of the words and could
// not separate them.
TEST(ShellWord, TheShellReadsBackEveryWordAsGiven) {
  std::string script = "printf '%s\\0'";
  for (const std::string& word : awkward_words)
    script += " " + shell_word(word);
  const auto run = run_program("/bin/sh", {"-c", script});
  ASSERT_TRUE(run) << run.failure().message;
  ASSERT_EQ(run->exit_status, 0) << run->err;
  std::vector<std::string> words;
  // Each word ends at its NUL, which end + 1 steps over; an empty word would still count, as a NUL
  // on its own.
  for (std::size_t start = 0; start < run->out.size();) {
    const std::size_t end = run->out.find('\0', start);
    words.push_back(run->out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(words, awkward_words);
}

TEST(ShellWord, PlainWordsStayReadable) {
  EXPECT_EQ(shell_word("--seeds"), "--seeds");
  EXPECT_EQ(shell_word("/opt/zun/bin/zun"), "/opt/zun/bin/zun");
  EXPECT_EQ(shell_word("100,1000"), "100,1000");
  // An empty word must be quoted, or the shell would drop it and shift the arguments after it.
  EXPECT_EQ(shell_word(""), "''");
  EXPECT_EQ(shell_word("a b"), "'a b'");
  // A single quote cannot stand inside single quotes: the quoting closes, adds \' and opens again.
  EXPECT_EQ(shell_word("it's"), "'it'\\''s'");
}

// The quotes go round the whole option, not its value alone. Inside them a double quote and a
// backslash each get a backslash before them, while a single quote stays as it is.
TEST(SbatchWord, EscapesWhatTheDirectiveReaderWouldSplitOrCutOff) {
  EXPECT_EQ(sbatch_word("--time=01:00:00"), "--time=01:00:00");
  EXPECT_EQ(sbatch_word("--comment=a b"), "\"--comment=a b\"");
  EXPECT_EQ(sbatch_word("--comment=#1"), "\"--comment=#1\"");
  EXPECT_EQ(sbatch_word("--comment='q'\"d\""), "\"--comment='q'\\\"d\\\"\"");
  EXPECT_EQ(sbatch_word("a\\b"), "\"a\\\\b\"");
}

TEST(SlurmOption, RefusesWhatCannotBeOneOptionOfTheScript) {
  struct Row {
    std::string option;
    std::string message_part; // empty: accepted
  };
  // A line feed would end the directive and make the rest a script line of its own. The offset in
  // the message counts from 0: "--comment=" takes 0 to 9 and x takes 10, so the line feed is at
  // 11. Array options are refused because the script writes its own --array line.
  const Row rows[] = {
      {"--time=01:00:00", ""},
      {"-pshort", ""},
      {"--comment=spaces and # are fine", ""},
      {"--account=a'b", ""},
      {"", "cannot be empty"},
      {"partition=short", "not an sbatch option"},
      {"--comment=x\n/bin/rm -rf /", "control character (byte 0x0a at offset 11)"},
      {"--comment=x\rY", "control character"},
      {"\t--time=1", "control character"},
      {"--array=0-9", "--slurm-tasks"},
      {"--array", "--slurm-tasks"},
      {"-a0-3", "--slurm-tasks"},
      {"--arr=3", "--slurm-tasks"}, // sbatch takes an abbreviation of a long option
      {"--ar", "--slurm-tasks"},
      {"--arrays-are-not-an-option", ""},
      {"--account=a", ""},
  };
  for (const Row& row : rows) {
    const std::string message = check_slurm_option(row.option);
    if (row.message_part.empty())
      EXPECT_EQ(message, "") << row.option;
    else
      EXPECT_NE(message.find(row.message_part), std::string::npos)
          << "option '" << row.option << "': " << message;
  }
}

// A stand-in for zun that writes its arguments, one per line, to the file its last argument
// names (as --out FILE ends the command the script runs).
std::string argument_recorder() {
  const std::string path = temp_path("fake_zun.sh");
  // The empty loop leaves the last argument in $last, which is the file to write.
  write_file(path, "#!/bin/sh\n"
                   "for last in \"$@\"; do :; done\n"
                   "printf '%s\\n' \"$@\" > \"$last\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

// The words hold quotes, braces, a dollar sign and spaces, so a slip in quoting changes what the
// recorder writes. shards is not set here; the array test then expects one shard per task, 1/3 for
// task 1 of 3.
SweepJob awkward_job(const std::string& folder) {
  SweepJob job;
  job.zun = argument_recorder();
  job.sweep_arguments = {"--seeds",           "0..2",
                         "--variables",       "100,200",
                         "--hyperparameters", "{\"max_fuel\": 3e6, \"note\": \"it's $HOME\"}",
                         "--plugin",          "/opt/my plugins/libvorant.so"};
  job.results_folder = folder;
  job.tasks = 3;
  job.jobs_per_task = 2;
  job.slurm_options = {"--time=00:10:00", "--comment=a b # c"};
  return job;
}

TEST(BatchScript, ArrayTaskRunsItsShardWithTheSweepsExactWords) {
  const std::string folder = temp_path("results with space");
  mkdir(folder.c_str(), 0755);
  const SweepJob job = awkward_job(folder);
  const std::string script = temp_path("job.sbatch");
  write_file(script, batch_script(job));

  // env sets the variable that Slurm would set for task 1; to sh the #SBATCH lines are plain
  // comments.
  const auto run = run_program("/usr/bin/env", {"SLURM_ARRAY_TASK_ID=1", "/bin/sh", script});
  ASSERT_TRUE(run) << run.failure().message;
  ASSERT_EQ(run->exit_status, 0) << run->err;
  // The recorder wrote its arguments to the --out file, so this shard file holds words, not runs.
  // One line is one word because none of the job's words holds a line feed.
  std::ifstream recorded(folder + "/shard-1.jsonl");
  std::vector<std::string> words;
  for (std::string word; std::getline(recorded, word);)
    words.push_back(word);
  // The sweep's own words come right after bench and the script's options follow, with --out last,
  // as the recorder needs.
  std::vector<std::string> expected = {"bench"};
  expected.insert(expected.end(), job.sweep_arguments.begin(), job.sweep_arguments.end());
  for (const char* word : {"--jobs", "2", "--shard", "1/3", "--resume", "--out"})
    expected.push_back(word);
  expected.push_back(folder + "/shard-1.jsonl");
  EXPECT_EQ(words, expected);
}

// Five shards in two tasks: task I runs shards I, I + 2, ... each with its own --shard and file,
// and stops at the first shard that fails.
TEST(BatchScript, ATaskOfSeveralShardsRunsEachIntoItsOwnFile) {
  const std::string folder = temp_path("results_several");
  SweepJob job = awkward_job(folder);
  job.tasks = 2;
  job.shards = 5;
  const std::string script = temp_path("several.sbatch");
  write_file(script, batch_script(job));
  EXPECT_NE(batch_script(job).find("#SBATCH --array=0-1\n"), std::string::npos);
  const std::pair<std::string, std::vector<int>> rows[] = {{"0", {0, 2, 4}}, {"1", {1, 3}}};
  for (const auto& [task, shards] : rows) {
    // Emptied for each task, so the files found are those of this task alone.
    std::filesystem::remove_all(folder);
    mkdir(folder.c_str(), 0755);
    const auto run =
        run_program("/usr/bin/env", {"SLURM_ARRAY_TASK_ID=" + task, "/bin/sh", script});
    ASSERT_TRUE(run) << run.failure().message;
    ASSERT_EQ(run->exit_status, 0) << run->err;
    std::vector<int> found;
    // The shards are 0 to 4; looking for 5 too shows a task that steps past the end.
    for (int shard = 0; shard < 6; ++shard) {
      const std::string file = folder + "/shard-" + std::to_string(shard) + ".jsonl";
      std::ifstream recorded(file);
      if (!recorded)
        continue;
      found.push_back(shard);
      std::vector<std::string> words;
      for (std::string word; std::getline(recorded, word);)
        words.push_back(word);
      // The script adds seven words, from --jobs to the file name; min keeps the start in range
      // when fewer were recorded.
      std::vector<std::string> tail(words.end() - std::min<std::size_t>(words.size(), 7),
                                    words.end());
      EXPECT_EQ(tail,
                (std::vector<std::string>{"--jobs", "2", "--shard", std::to_string(shard) + "/5",
                                          "--resume", "--out", file}));
    }
    EXPECT_EQ(found, shards) << "task " << task;
  }

  // A shard that fails ends the task with its status; the shards after it are not started.
  std::filesystem::remove_all(folder);
  mkdir(folder.c_str(), 0755);
  job.zun = temp_path("failing_zun.sh");
  // This one makes its output file before it exits with 3, so a file shows that its shard was
  // started, not that it succeeded.
  write_file(job.zun, "#!/bin/sh\nfor last in \"$@\"; do :; done\n: > \"$last\"\nexit 3\n");
  chmod(job.zun.c_str(), 0755);
  write_file(script, batch_script(job));
  const auto failed = run_program("/usr/bin/env", {"SLURM_ARRAY_TASK_ID=0", "/bin/sh", script});
  ASSERT_TRUE(failed) << failed.failure().message;
  EXPECT_EQ(failed->exit_status, 3);
  EXPECT_TRUE(std::filesystem::exists(folder + "/shard-0.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/shard-2.jsonl"));
}

TEST(BatchScript, RefusesToRunOutsideAJobArray) {
  const std::string folder = temp_path("results_plain");
  const std::string script = temp_path("plain.sbatch");
  write_file(script, batch_script(awkward_job(folder)));
  // -u removes the variable even when the tests themselves run inside a job array.
  const auto run = run_program("/usr/bin/env", {"-u", "SLURM_ARRAY_TASK_ID", "/bin/sh", script});
  ASSERT_TRUE(run) << run.failure().message;
  EXPECT_NE(run->exit_status, 0);
  EXPECT_NE(run->err.find("submit it with sbatch"), std::string::npos) << run->err;
}

TEST(BatchScript, DirectivesComeBeforeTheFirstCommandAndNameTheArray) {
  const std::string text = batch_script(awkward_job("/data/100% sweep"));
  // sbatch stops reading directives at the first command, so one placed after set -eu would have
  // no effect.
  const std::size_t first_command = text.find("\nset -eu\n");
  ASSERT_NE(first_command, std::string::npos);
  // sbatch expands % patterns in --output, so a percent sign of the folder is doubled there, while
  // %A_%a is left to expand; --chdir takes the folder unchanged. Three tasks make the range 0-2.
  for (const char* directive : {"#SBATCH --array=0-2\n", "#SBATCH --cpus-per-task=2\n",
                                "#SBATCH --chdir=\"/data/100% sweep\"\n",
                                "#SBATCH --output=\"/data/100%% sweep/slurm-%A_%a.out\"\n",
                                "#SBATCH --time=00:10:00\n", "#SBATCH \"--comment=a b # c\"\n"}) {
    const std::size_t at = text.find(directive);
    EXPECT_NE(at, std::string::npos) << directive << "\n" << text;
    EXPECT_LT(at, first_command) << directive;
  }
  SweepJob throttled = awkward_job("/data/sweep");
  throttled.throttle = 2;
  EXPECT_NE(batch_script(throttled).find("#SBATCH --array=0-2%2\n"), std::string::npos);
}

} // namespace
