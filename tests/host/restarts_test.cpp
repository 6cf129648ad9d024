// Restarts: the seeds of a sequence, what ends one (a run that is not unsolved, the fuel limit,
// the deadline, a refuted formula), a portfolio's workers each on their own sequence and ending
// one another, the report of a run handed between processes, and the real plug-in's reported run
// repeated by its seed alone.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "portfolio_fixture.hpp"
#include "runtime/portfolio.hpp"
#include "runtime/restarts.hpp"
#include "runtime/result_wire.hpp"
#include "runtime/stop_request.hpp"
#include "sweep/outcome.hpp"

namespace zun::host {
namespace {

using satisfiability::Challenge;
using satisfiability::Seed;

Seed seed_of(std::uint8_t first) {
  Seed seed{};
  seed[0] = first;
  return seed;
}

RunOptions scripted(std::string script, std::optional<double> timeout = 60) {
  RunOptions options;
  options.hyperparameters = std::move(script);
  options.timeout_seconds = timeout;
  return options;
}

TEST(RestartSeed, RunKOfASequenceIsThePortfolioSeedOfFirstPlusKStrides) {
  Seed base{};
  base[0] = 0xfe;
  base[9] = 0x77;
  struct Case {
    RestartPlan plan;
    std::uint64_t run;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {{0, 1, {}}, 0, 0},
      {{0, 1, {}}, 5, 5},
      {{2, 8, {}}, 0, 2},
      {{2, 8, {}}, 3, 26},
      {{1, ~std::uint64_t{0}, {}}, 1, 0}, // wraps as the seeds do
  };
  for (const Case& c : cases)
    EXPECT_EQ(restart_seed(base, c.plan, c.run), portfolio_seed(base, c.offset)) << c.run;
}

// The scripted plug-in's by-seed word picks its part by seed byte 0, so each run of a sequence
// from seed 0 takes the next word.
struct SequenceCase {
  const char* label;
  const char* script;
  RestartPlan plan;
  std::uint64_t runs;  // runs made
  const char* outcome; // of the run reported, the last
};

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, EndsAtTheFirstRunThatIsNotUnsolvedOrAtItsLimit) {
  const SequenceCase& c = GetParam();
  const RestartsResult sequence =
      run_restarts(loaded_plugin(SCRIPTED_PLUGIN), two_units(), scripted(c.script), c.plan);
  EXPECT_EQ(sequence.summary.runs, c.runs);
  EXPECT_EQ(sequence.summary.seed, seed_of(static_cast<std::uint8_t>(c.runs - 1)));
  EXPECT_EQ(outcome_name(sequence.result.outcome), c.outcome) << sequence.result.error;
  EXPECT_GE(sequence.summary.cpu_seconds, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, SequenceTest,
    ::testing::Values(
        SequenceCase{"solved_on_the_fourth", "by-seed save0 save0 save0 save1", {}, 4, "solved"},
        SequenceCase{"solved_at_once", "save1", {}, 1, "solved"},
        SequenceCase{"a_crash_ends_it", "by-seed save0 crash save1", {}, 2, "crashed"},
        SequenceCase{"an_error_ends_it", "by-seed save0 error save1", {}, 2, "plugin_error"},
        // 1234 fuel a run: the third run crosses 3000 and no fourth starts.
        SequenceCase{"fuel_limit", "burn save0", {0, 1, 3000}, 3, "unsolved"},
        SequenceCase{"fuel_limit_zero_runs_one", "burn save0", {0, 1, 0}, 1, "unsolved"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Restarts, GoOnUntilTheDeadlineWhichIsTheWholeSequences) {
  const RestartsResult sequence =
      run_restarts(loaded_plugin(SCRIPTED_PLUGIN), two_units(), scripted("save0", 0.5), {});
  EXPECT_GT(sequence.summary.runs, 1u);
  EXPECT_GE(sequence.result.wall_seconds, 0.5); // the sequence's, not its last run's
  const std::string outcome(outcome_name(sequence.result.outcome));
  EXPECT_TRUE(outcome == "unsolved" || outcome == "timed_out") << outcome;
}

TEST(Restarts, StopWhenTheHostRefutesTheFormula) {
  Challenge refuted;
  refuted.num_variables = 1;
  refuted.clauses = {{1}, {-1}};
  const RestartsResult sequence =
      run_restarts(loaded_plugin(SCRIPTED_PLUGIN), refuted, scripted("save0"), {});
  EXPECT_EQ(sequence.summary.runs, 1u);
  EXPECT_EQ(outcome_name(sequence.result.outcome), "unsolved");
}

TEST(Restarts, AnInvalidChallengeIsRefusedAsOneRun) {
  Challenge invalid;
  invalid.num_variables = 1;
  invalid.clauses = {{2}};
  const RestartsResult sequence =
      run_restarts(loaded_plugin(SCRIPTED_PLUGIN), invalid, scripted("save1"), {});
  EXPECT_EQ(sequence.summary.runs, 1u);
  EXPECT_EQ(outcome_name(sequence.result.outcome), "invalid_challenge");
}

// Worker 0 goes through seeds 0, 2, 4, ..., worker 1 through 1, 3, 5, ...: seed 5 solves, on
// worker 1's third run.
TEST(PortfolioRestarts, EachWorkerGoesThroughItsOwnSeeds) {
  const PortfolioRestarts restarts;
  const PortfolioResult portfolio =
      run_portfolio(loaded_plugin(SCRIPTED_PLUGIN), two_units(),
                    scripted("by-seed save0 save0 save0 save0 save0 save1"), 2, &restarts);
  ASSERT_EQ(outcome_name(portfolio.result.outcome), "solved") << portfolio.result.error;
  EXPECT_EQ(portfolio.worker, 1u);
  EXPECT_EQ(portfolio.seed, seed_of(5));
  ASSERT_TRUE(portfolio.restarts);
  EXPECT_EQ(portfolio.restarts->runs, 3u);
  EXPECT_EQ(portfolio.restarts->seed, seed_of(5));
}

// Worker 0's first run hangs; worker 1 solves on its second (seed 3), and its solution ends
// worker 0's run inside worker 0's own process.
TEST(PortfolioRestarts, TheWinnerEndsTheOtherWorkersRuns) {
  const PortfolioRestarts restarts;
  const auto start = std::chrono::steady_clock::now();
  const PortfolioResult portfolio =
      run_portfolio(loaded_plugin(SCRIPTED_PLUGIN), two_units(),
                    scripted("by-seed hang save0 hang save1"), 2, &restarts);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took.count(), 30); // not the hanging run's 60 s timeout
  ASSERT_EQ(outcome_name(portfolio.result.outcome), "solved") << portfolio.result.error;
  EXPECT_EQ(portfolio.worker, 1u);
  ASSERT_TRUE(portfolio.restarts);
  EXPECT_EQ(portfolio.restarts->runs, 2u);
  EXPECT_EQ(portfolio.seed, seed_of(3));
}

// SIGTERM half a second in, from a timer (no thread: the workers are forked from a host of one):
// each worker's process is handed the stop, ends its run (save0, then a hang) and reports it.
TEST(PortfolioRestarts, AStopIsHandedToEachWorkerWhichReportsItsRun) {
  catch_stop_signals();
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGTERM;
  timer_t timer{};
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
  itimerspec in_half_a_second{};
  in_half_a_second.it_value.tv_nsec = 500'000'000;
  ASSERT_EQ(timer_settime(timer, 0, &in_half_a_second, nullptr), 0);
  const PortfolioRestarts restarts;
  const auto start = std::chrono::steady_clock::now();
  const PortfolioResult portfolio = run_portfolio(loaded_plugin(SCRIPTED_PLUGIN), two_units(),
                                                  scripted("save0 hang"), 3, &restarts);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  timer_delete(timer);
  EXPECT_LT(took.count(), 30); // not the hang's 60 s timeout
  EXPECT_EQ(outcome_name(portfolio.result.outcome), "interrupted") << portfolio.result.error;
  EXPECT_EQ(portfolio.result.signal, SIGTERM);
  EXPECT_EQ(portfolio.result.saves, 1u); // the run as its worker reported it, not a lost report
  ASSERT_TRUE(portfolio.restarts);
  EXPECT_EQ(portfolio.restarts->runs, 1u);
}

TEST(PortfolioRestarts, AFuelLimitIsSharedByTheWorkers) {
  // 1234 fuel a run; 2 workers share 6000, 3000 each: three runs each, and none solves.
  const PortfolioRestarts restarts{6000};
  const PortfolioResult portfolio = run_portfolio(loaded_plugin(SCRIPTED_PLUGIN), two_units(),
                                                  scripted("burn save0"), 2, &restarts);
  EXPECT_EQ(outcome_name(portfolio.result.outcome), "unsolved");
  EXPECT_EQ(portfolio.worker, 0u);
  ASSERT_TRUE(portfolio.restarts);
  EXPECT_EQ(portfolio.restarts->runs, 3u);
  EXPECT_EQ(portfolio.seed, seed_of(4)); // worker 0's seeds 0, 2, 4
}

TEST(ResultWire, EveryFieldGoesThroughAndACutReportIsRefused) {
  RunResult result;
  result.outcome = Outcome::fuel_exhausted;
  result.error = "an error";
  result.signal = 9;
  result.exit_status = 87;
  result.saves = 3;
  result.malformed_saves = 1;
  result.solution = std::vector<std::uint8_t>{1, 0, 1};
  result.solution_well_formed = true;
  result.solution_unsatisfied = 2;
  result.fuel_budget = 1000;
  result.fuel_remaining = -5;
  result.signature = 0xfeedbeefu;
  result.memory = MemoryCounters{1, 2, 3};
  result.wall_seconds = 1.5;
  result.call_seconds = 1.25;
  result.cpu_seconds = 1.125;
  result.max_rss_bytes = 4096;
  result.plugin_stdout = std::string("out\0put", 7);
  result.plugin_stderr = "err";
  const std::string bytes = encode_result(result);
  const auto back = decode_result(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(encode_result(*back), bytes);
  EXPECT_EQ(back->solution, result.solution);
  EXPECT_EQ(back->plugin_stdout, result.plugin_stdout);
  EXPECT_EQ(back->memory->max, 3);
  EXPECT_EQ(back->outcome, Outcome::fuel_exhausted);

  const RunResult empty;
  EXPECT_TRUE(decode_result(encode_result(empty)));
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, bytes.size() / 2, bytes.size() - 1})
    EXPECT_FALSE(decode_result(bytes.substr(0, cut))) << cut;
  EXPECT_FALSE(decode_result(bytes + "x")); // more than one report
  std::string bad_outcome = bytes;
  bad_outcome[0] = static_cast<char>(results::outcome_table.size()); // no such outcome
  EXPECT_FALSE(decode_result(bad_outcome));
}

// A formula of 200 variables whose runs on seeds 0 to 4 end at the flip limit that a search
// budget of 1e6 gives, and whose run on seed 5 solves.
TEST(Restarts, TheReportedRunOfTheRealPluginIsRepeatedByItsSeedAlone) {
  Seed formula{};
  formula[0] = 3;
  Challenge challenge = Challenge::generate_instance(formula, {200, 4200});
  challenge.seed = Seed{};
  RunOptions options;
  options.hyperparameters = R"({"max_fuel_low": 1e6})";
  options.timeout_seconds = 120;
  const RestartsResult sequence =
      run_restarts(loaded_plugin(VORANT_PLUGIN), challenge, options, {});
  ASSERT_EQ(outcome_name(sequence.result.outcome), "solved") << sequence.result.error;
  EXPECT_EQ(sequence.summary.runs, 6u);
  EXPECT_EQ(sequence.summary.seed, seed_of(5));
  Challenge alone = challenge;
  alone.seed = sequence.summary.seed;
  const RunResult single = run_challenge(loaded_plugin(VORANT_PLUGIN), alone, options);
  EXPECT_EQ(outcome_name(single.outcome), "solved");
  EXPECT_EQ(single.fuel_remaining, sequence.result.fuel_remaining);
  EXPECT_EQ(single.signature, sequence.result.signature);
  EXPECT_EQ(single.solution, sequence.result.solution);
  EXPECT_EQ(single.saves, sequence.result.saves);
}

} // namespace
} // namespace zun::host
