// zun solve and zun bench --restarts as users run them: the reported run named by its seed, which
// repeats it alone and which zun check reruns; the options' rules; -v progress lines read from the
// running worker; and --jobs from the CPUs the process is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/usable_cpus.hpp"
#include "json_lines.hpp"
#include "run_zun.hpp"

namespace {

using nlohmann::json;
using zun::testing::lines_of;
using zun::testing::run_zun;
using zun::testing::temp_path;
using zun::testing::ZunRun;

// 200 variables at 4.2 whose runs on seeds 0 to 4 end at the flip limit a search budget of 1e6
// gives; the run on seed 5 solves.
const std::string& restarted_formula() {
  static const std::string path = [] {
    const std::string file = temp_path("restarted.cnf");
    const ZunRun made = run_zun({"generate", "--seed", "3", "--variables", "200",
                                 "--clauses-per-thousand", "4200", "-o", file});
    EXPECT_EQ(made.code, 0) << made.err;
    return file;
  }();
  return path;
}

const std::string seed_5 = "05" + std::string(62, '0');

TEST(SolveRestarts, TheReportedRunsSeedRepeatsItAlone) {
  const ZunRun restarted = run_zun({"solve", restarted_formula(), "--restarts", "--timeout", "120",
                                    "--search-fuel", "1e6", "--json"});
  ASSERT_EQ(restarted.code, 10) << restarted.out << restarted.err;
  const json record = json::parse(restarted.out);
  EXPECT_EQ(record["restarts"]["runs"], 6);
  EXPECT_EQ(record["restarts"]["seed"], seed_5);
  EXPECT_GE(record["restarts"]["cpu_seconds"].get<double>(), 0);
  EXPECT_TRUE(record["restarts"]["fuel_limit"].is_null()); // the timeout alone ended it

  const ZunRun alone =
      run_zun({"solve", restarted_formula(), "--seed", seed_5, "--search-fuel", "1e6", "--json"});
  ASSERT_EQ(alone.code, 10) << alone.err;
  const json single = json::parse(alone.out);
  EXPECT_FALSE(single.contains("restarts"));
  for (const char* field : {"fuel_used", "signature", "solution", "saves", "memory"})
    EXPECT_EQ(single[field], record[field]) << field;
}

TEST(SolveRestarts, TheCommentLineNamesTheRunsAndTheSeedToRepeat) {
  const ZunRun run = run_zun({"solve", restarted_formula(), "--restarts", "--restart-fuel",
                              "1000000000", "--search-fuel", "1e6", "-n"});
  ASSERT_EQ(run.code, 10) << run.out << run.err;
  EXPECT_NE(run.out.find("c restarts: 6 runs on seeds " + std::string(64, '0') +
                         " + 0 to 5 (its first 8 bytes, little-endian); solved by run 6 "
                         "(--seed 5)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("c zun solve " + restarted_formula() + ": seed " + seed_5),
            std::string::npos)
      << run.out;
}

// The fuel limit stops the sequence before seed 5: every run before it ends unsolved.
TEST(SolveRestarts, AFuelLimitEndsTheSequenceUnsolved) {
  const ZunRun run = run_zun({"solve", restarted_formula(), "--restarts", "--restart-fuel", "1",
                              "--search-fuel", "1e6", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const json record = json::parse(run.out);
  EXPECT_EQ(record["outcome"], "unsolved");
  EXPECT_EQ(record["restarts"]["runs"], 1);
  EXPECT_EQ(record["restarts"]["fuel_limit"], 1);
}

TEST(BenchRestarts, RecordsTheSequenceAndCheckRerunsTheReportedRun) {
  const std::string out = temp_path("restarts.jsonl");
  std::remove(out.c_str());
  const ZunRun bench = run_zun({"bench", restarted_formula(), "--seeds", "0", "--restarts",
                                "--timeout", "120", "--search-fuel", "1e6", "--out", out});
  ASSERT_EQ(bench.code, 0) << bench.out << bench.err;
  std::vector<json> lines = lines_of(out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["outcome"], "solved");
  EXPECT_EQ(lines[0]["restarts"]["runs"], 6);
  EXPECT_EQ(lines[0]["restarts"]["seed"], seed_5);
  EXPECT_EQ(lines[0]["seed"], std::string(64, '0')); // the case's own seed stays its key

  const ZunRun checked = run_zun({"check", out});
  EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "1 of 1 runs checked: 1 reproduced, 0 differ\n");

  // Another seed in the record is another run: seed 4's ends unsolved.
  lines[0]["restarts"]["seed"] = "04" + std::string(62, '0');
  const std::string changed = temp_path("restarts-changed.jsonl");
  std::ofstream(changed) << lines[0].dump() << "\n";
  const ZunRun differs = run_zun({"check", changed});
  EXPECT_EQ(differs.code, 1) << differs.out << differs.err;
  EXPECT_NE(differs.out.find("outcome was solved, now unsolved"), std::string::npos) << differs.out;

  // A resume with other settings than the file's is refused.
  const ZunRun other = run_zun({"bench", restarted_formula(), "--seeds", "0..1", "--timeout", "120",
                                "--search-fuel", "1e6", "--out", out, "--resume"});
  EXPECT_EQ(other.code, 2) << other.err;
  EXPECT_NE(other.err.find("was run with restarts"), std::string::npos) << other.err;
}

// The fuel total of a sequence is part of the sweep: a resume with another (or with none where
// the file's runs had one) is refused as the other settings are, and the file is left as it
// was; a line from before records named the total has none to differ in.
TEST(BenchRestarts, AResumeWithAnotherRestartFuelIsRefused) {
  const std::string formula = temp_path("restart-fuel.cnf");
  const ZunRun made = run_zun({"generate", "--seed", "1", "--variables", "40",
                               "--clauses-per-thousand", "3000", "-o", formula});
  ASSERT_EQ(made.code, 0) << made.err;
  auto bench = [&](const std::string& out, std::vector<std::string> settings, const char* seeds,
                   bool resume) {
    std::vector<std::string> args = {"bench", formula, "--seeds", seeds, "--out", out};
    args.insert(args.end(), settings.begin(), settings.end());
    if (resume)
      args.push_back("--resume");
    return run_zun(args);
  };
  const std::vector<std::string> limited = {"--restarts", "--timeout", "60", "--restart-fuel",
                                            "1000000000"};
  const std::vector<std::string> timed = {"--restarts", "--timeout", "60"};
  struct Case {
    const char* label;
    std::vector<std::string> first, resumed;
    const char* err; // nullptr: the resume runs
  };
  const Case cases[] = {
      {"another_total",
       limited,
       {"--restarts", "--timeout", "60", "--restart-fuel", "2000000000"},
       "was run with restart fuel 1000000000)"},
      {"none_for_one", limited, timed, "was run with restart fuel 1000000000)"},
      {"one_for_none",
       timed,
       {"--restarts", "--timeout", "60", "--restart-fuel", "5"},
       "was run with restarts without a fuel limit)"},
      {"the_same", limited, limited, nullptr},
  };
  for (const Case& c : cases) {
    const std::string out = temp_path(std::string("restart-fuel-") + c.label + ".jsonl");
    std::remove(out.c_str());
    const ZunRun first = bench(out, c.first, "0", false);
    ASSERT_EQ(first.code, 0) << c.label << first.err;
    ASSERT_EQ(lines_of(out).size(), 1u) << c.label;
    EXPECT_TRUE(lines_of(out)[0]["restarts"].contains("fuel_limit")) << c.label;
    const std::string before = zun::testing::slurp(out);
    const ZunRun resumed = bench(out, c.resumed, "0..1", true);
    if (!c.err) {
      EXPECT_EQ(resumed.code, 0) << c.label << resumed.err;
      EXPECT_EQ(lines_of(out).size(), 2u) << c.label;
      continue;
    }
    EXPECT_EQ(resumed.code, 2) << c.label << resumed.err;
    EXPECT_NE(resumed.err.find(c.err), std::string::npos) << c.label << resumed.err;
    EXPECT_NE(resumed.err.find("resume with the same --hyperparameters, --search-fuel, --fuel, "
                               "--timeout, --restarts, --restart-fuel, --plugin and --portfolio"),
              std::string::npos)
        << resumed.err;
    EXPECT_EQ(zun::testing::slurp(out), before) << c.label;

    // The same line as an older zun wrote it, without the total: it agrees with any.
    json old = lines_of(out)[0];
    old["restarts"].erase("fuel_limit");
    std::ofstream(out) << old.dump() << "\n";
    const ZunRun older = bench(out, c.resumed, "0..1", true);
    EXPECT_EQ(older.code, 0) << c.label << older.err;
    EXPECT_EQ(lines_of(out).size(), 2u) << c.label;
  }
}

struct UsageCase {
  const char* label;
  std::vector<std::string> args;
  const char* err;
};

class RestartsUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RestartsUsageTest, IsRefusedWithAClearError) {
  const UsageCase& c = GetParam();
  const ZunRun run = run_zun(c.args);
  EXPECT_EQ(run.code, 2) << run.out << run.err;
  EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, RestartsUsageTest,
    ::testing::Values(
        UsageCase{"no_end", {"solve", "x.cnf", "--restarts"}, "--restarts needs an end"},
        UsageCase{"bench_no_end",
                  {"bench", "x.cnf", "--seeds", "1", "--restarts"},
                  "--restarts needs an end"},
        UsageCase{"fuel_alone",
                  {"solve", "x.cnf", "--restart-fuel", "10"},
                  "--restart-fuel goes with --restarts"},
        UsageCase{"fuel_malformed",
                  {"solve", "x.cnf", "--restarts", "--restart-fuel", "1e3"},
                  "--restart-fuel '1e3'"},
        UsageCase{"generated",
                  {"solve", "--variables", "30", "--clauses-per-thousand", "3000", "--restarts",
                   "--timeout", "5"},
                  "--restarts solves a DIMACS file"},
        UsageCase{"interval_without_verbose",
                  {"solve", "x.cnf", "--progress-interval", "1"},
                  "--progress-interval sets the progress lines of --verbose"},
        UsageCase{"interval_zero",
                  {"solve", "x.cnf", "-v", "--progress-interval", "0"},
                  "--progress-interval"}),
    [](const auto& info) { return std::string(info.param.label); });

// The scripted plug-in's burn moves __fuel_remaining by 1234 before it hangs: the progress line
// reads that from the worker while it runs.
TEST(SolveProgress, VerboseLinesReadTheRunningWorkersFuel) {
  const std::vector<std::string> run_args = {
      "solve",     restarted_formula(), "--plugin", SCRIPTED_PLUGIN, "--hyperparameters",
      "burn hang", "--timeout",         "1"};
  std::vector<std::string> verbose = run_args;
  verbose.insert(verbose.end(), {"-v", "--progress-interval", "0.1"});
  const ZunRun shown = run_zun(verbose);
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("c progress: 0."), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" s, fuel used 1234\n"), std::string::npos) << shown.out;
  const ZunRun quiet = run_zun(run_args);
  EXPECT_EQ(quiet.out.find("c progress"), std::string::npos) << quiet.out;

  // A portfolio's line sums its running workers: 1234 each.
  std::vector<std::string> portfolio = verbose;
  portfolio.insert(portfolio.end(), {"--portfolio", "2"});
  const ZunRun both = run_zun(portfolio);
  EXPECT_EQ(both.code, 0) << both.err;
  EXPECT_NE(both.out.find(" s, 2 of 2 workers running, fuel used 2468 by them\n"),
            std::string::npos)
      << both.out;

  // With restarts each worker's runs are its own children: it reads them and publishes the sum
  // of the runs ended and the one going on. Worker 0 runs seeds 0, 2, ... and worker 1 seeds
  // 1, 3, ...: the first run of each burns twice and ends unsolved (2468), the second burns once
  // and hangs (1234), 3702 a worker.
  const ZunRun sequences =
      run_zun({"solve", restarted_formula(), "--plugin", SCRIPTED_PLUGIN, "--hyperparameters",
               "burn by-seed burn burn hang hang", "--restarts", "--portfolio", "2", "--timeout",
               "1", "-v", "--progress-interval", "0.1"});
  EXPECT_EQ(sequences.code, 0) << sequences.err;
  EXPECT_NE(sequences.out.find(" s, 2 of 2 workers running, fuel used 7404 by their runs so far\n"),
            std::string::npos)
      << sequences.out;
  EXPECT_NE(sequences.out.find("c restarts: worker 0 went through 2 runs"), std::string::npos)
      << sequences.out;
}

TEST(Jobs, TheDefaultIsTheCpusOfTheAffinityMask) {
  const ZunRun run = run_zun(
      {"-c", "0", ZUN_BINARY, "bench", restarted_formula(), "--seeds", "1", "--portfolio", "2"},
      "/dev/null", "/usr/bin/taskset");
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find("more than the 1 job slots of --jobs (the CPUs this process may use, by "
                         "the affinity mask)"),
            std::string::npos)
      << run.err;
}

TEST(Jobs, ASlurmAllocationOfFewerCpusWins) {
  setenv("SLURM_CPUS_PER_TASK", "1", 1);
  const ZunRun run = run_zun({"bench", restarted_formula(), "--seeds", "1", "--portfolio", "2"});
  unsetenv("SLURM_CPUS_PER_TASK");
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find("the 1 job slots of --jobs (the CPUs this process may use, by "
                         "SLURM_CPUS_PER_TASK)"),
            std::string::npos)
      << run.err;
}

TEST(Jobs, TheCpusOfAQuotaAndOfASlurmCount) {
  struct Case {
    const char* text;
    std::optional<unsigned> quota, slurm;
  };
  const Case cases[] = {
      {"max 100000", std::nullopt, std::nullopt},
      {"150000 100000\n", 2u, std::nullopt}, // a part of a CPU is a CPU to run on
      {"100000 100000", 1u, std::nullopt},
      {"50000 100000", 1u, std::nullopt},
      {"0 100000", std::nullopt, std::nullopt},
      {"100000", std::nullopt, 100000u},
      {"4", std::nullopt, 4u},
      {"0", std::nullopt, std::nullopt},
      {"-2", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"2x", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zun::cli::cpus_of_quota(c.text), c.quota) << c.text;
    EXPECT_EQ(zun::cli::cpus_of_slurm(c.text), c.slurm) << c.text;
  }
}

} // namespace
