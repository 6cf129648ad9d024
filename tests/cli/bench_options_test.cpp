// The table of zun bench's options: what the array tasks of a Slurm sweep are given reads back
// as the sweep's own options, and a resume's message names every setting it checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/bench_options.hpp"

namespace {

using zun::cli::BenchArguments;

BenchArguments parsed(std::vector<std::string> words) {
  CLI::App app;
  BenchArguments arguments;
  zun::cli::add_bench_options(app, arguments);
  std::reverse(words.begin(), words.end()); // CLI11 takes them last first
  app.parse(words);
  return arguments;
}

// The options a task reads as the sweep gave them.
void expect_same_sweep(const BenchArguments& a, const BenchArguments& b) {
  EXPECT_EQ(a.paths, b.paths);
  EXPECT_EQ(a.seeds, b.seeds);
  EXPECT_EQ(a.variables, b.variables);
  EXPECT_EQ(a.clauses_per_thousand, b.clauses_per_thousand);
  EXPECT_EQ(a.family_depth, b.family_depth);
  EXPECT_EQ(a.solvers, b.solvers);
  EXPECT_EQ(a.run.hyperparameters, b.run.hyperparameters);
  EXPECT_EQ(a.run.search_fuel, b.run.search_fuel);
  EXPECT_EQ(a.run.fuel, b.run.fuel);
  EXPECT_EQ(a.run.timeout, b.run.timeout);
  EXPECT_EQ(a.run.plugin, b.run.plugin);
  EXPECT_EQ(a.portfolio, b.portfolio);
  EXPECT_EQ(a.restarts, b.restarts);
  EXPECT_EQ(a.run.restart_fuel, b.run.restart_fuel);
  EXPECT_EQ(a.max_input_bytes, b.max_input_bytes);
}

TEST(BenchOptions, ArrayTasksReadBackTheSweepsOptionsAndNoneOfTheirOwn) {
  const std::vector<std::vector<std::string>> sweeps = {
      {"--seeds", "0..9", "--variables", "30,40", "--clauses-per-thousand", "3000"},
      // Every option at once; a repeated --solver before the paths, which it must not swallow.
      {"--seeds",
       "7",
       "--solver",
       "vorant",
       "--solver",
       "other=/bin/true {} {seed}",
       "/data/a.cnf",
       "@/data/list",
       "--family-depth",
       "2",
       "--hyperparameters",
       R"({"max_fuel": 3e6})",
       "--search-fuel",
       "2e6",
       "--fuel",
       "1000",
       "--timeout",
       "2.5",
       "--plugin",
       "/lib/libvorant.so",
       "--portfolio",
       "3",
       "--restarts",
       "--restart-fuel",
       "5000",
       "--max-input-bytes",
       "4096",
       "--by",
       "instance",
       "--jobs",
       "4",
       "--out",
       "/results",
       "--resume",
       "--shard",
       "1/3"},
  };
  for (const auto& words : sweeps) {
    const BenchArguments given = parsed(words);
    const std::vector<std::string> passed = zun::cli::array_task_arguments(given);
    const BenchArguments task = parsed(passed);
    expect_same_sweep(given, task);
    // The summary, the job slots, the results file and the shard are the batch script's.
    EXPECT_EQ(task.by, "family");
    EXPECT_FALSE(task.jobs);
    EXPECT_FALSE(task.out);
    EXPECT_FALSE(task.resume);
    EXPECT_FALSE(task.shard);
  }
}

TEST(BenchOptions, EverySettingAResumeChecksIsAnOptionItsMessageNames) {
  const std::string text = zun::cli::identity_options_text();
  for (const zun::host::SweepSetting setting : zun::host::sweep_settings) {
    const auto& table = zun::cli::bench_options();
    const auto row = std::find_if(table.begin(), table.end(), [setting](const auto& option) {
      return option.identity == setting;
    });
    ASSERT_NE(row, table.end()) << "setting " << static_cast<int>(setting) << " has no option";
    const std::string name = row->names.substr(row->names.rfind(',') + 1);
    EXPECT_NE(text.find(name), std::string::npos) << text;
  }
  EXPECT_EQ(text, "--hyperparameters, --search-fuel, --fuel, --timeout, --restarts, "
                  "--restart-fuel, --plugin and --portfolio");
}

} // namespace
