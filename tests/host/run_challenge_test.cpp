// Outcome classification: every way a plug-in can end a run, staged by the scripted plug-in,
// and the real plug-in on formulas whose outcome does not depend on how well it searches.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <utility>

#include "io/dimacs.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/worker.hpp"

namespace zun::host {
namespace {

using satisfiability::Challenge;

// Callers hold the returned library in a function-local static, so each place loads it at its
// first use and keeps it to the end of the process.
std::unique_ptr<PluginLibrary> load(const char* path) {
  return PluginLibrary::load(path);
}

// Satisfied by all-true, not by all-false (the first clause).
Challenge small_challenge() {
  Challenge challenge;
  challenge.num_variables = 3;
  // All-true meets these by 1, by 3 and by 2. All-false meets the second by -1 and the third by -3
  // and fails the first alone, so one clause separates "solved" from "unsolved" for the scripts
  // save1 and save0.
  challenge.clauses = {{1, 2}, {3, -1}, {2, -3, 1}};
  return challenge;
}

// Runs one script on the small challenge. The script travels as the hyperparameter text, so it
// replaces whatever text the given options held; their other settings, such as fuel and timeout,
// are kept.
RunResult run_script(const char* script, RunOptions options = {}) {
  // One loaded copy serves every call, which is what lets a test run twice and look for state left
  // over from the first run.
  static const std::unique_ptr<PluginLibrary> plugin = load(SCRIPTED_PLUGIN);
  options.hyperparameters = script;
  return run_challenge(*plugin, small_challenge(), options);
}

// One row: a script of words separated by spaces and carried out in order, and what the host must
// report for it.
struct OutcomeCase {
  const char* script;
  Outcome outcome;
  // Counts malformed saves too: "save1 save-short" expects 2.
  std::uint64_t saves;
  const char* error; // expected part of the error text ("" : no error)
  // Zero unless a signal ended the worker by the plug-in's own doing; a timed-out run also expects
  // 0.
  int signal;
};

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, Classified) {
  const OutcomeCase& c = GetParam();
  RunOptions options;
  // Short, because the "hang" row waits it out in full; the other rows have to finish within it or
  // they would come back as timed_out.
  options.timeout_seconds = 0.5;
  const RunResult result = run_script(c.script, options);
  EXPECT_EQ(outcome_name(result.outcome), outcome_name(c.outcome)) << result.error;
  EXPECT_EQ(result.saves, c.saves);
  // An empty expected text needs its own branch: find("") matches in any string, so the search
  // below would accept an unexpected error.
  if (*c.error == '\0')
    EXPECT_EQ(result.error, "");
  else
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  EXPECT_EQ(result.signal, c.signal);
}

// Only plugin_error carries an error text here; a crash is told by its signal, and exhaustion and
// timeout by the outcome alone. With "relay" the host's complaint about a bad save comes back as
// the plug-in's error, while without it the run goes on and the bad save merely counts. Status 87
// means exhausted fuel only together with the printed signature, hence "exit87" is a plugin_error.
INSTANTIATE_TEST_SUITE_P(
    Scripts, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"", Outcome::unsolved, 0, "", 0},
        OutcomeCase{"save0", Outcome::unsolved, 1, "", 0},
        OutcomeCase{"save1", Outcome::solved, 1, "", 0},
        OutcomeCase{"save0 save1", Outcome::solved, 2, "", 0},
        // The last save is the result, even when an earlier one satisfied everything.
        OutcomeCase{"save1 save0", Outcome::unsolved, 2, "", 0},
        OutcomeCase{"save1 save-short", Outcome::unsolved, 2, "", 0},
        OutcomeCase{"relay save-short", Outcome::plugin_error, 1,
                    "host: the saved solution has 2 variables; the challenge has 3", 0},
        OutcomeCase{"relay save-two", Outcome::plugin_error, 1,
                    "variable 1 of the saved solution is 2", 0},
        OutcomeCase{"save1 error", Outcome::plugin_error, 1, "scripted failure", 0},
        OutcomeCase{"save1 crash", Outcome::crashed, 1, "", SIGSEGV},
        OutcomeCase{"abort", Outcome::crashed, 0, "", SIGABRT},
        OutcomeCase{"save1 exhaust", Outcome::fuel_exhausted, 1, "", 0},
        OutcomeCase{"exit87", Outcome::plugin_error, 0, "did not print the \"Runtime signature\"",
                    0},
        OutcomeCase{"save1 exit3", Outcome::plugin_error, 1,
                    "ended its process with exit status 3 during the call", 0},
        OutcomeCase{"exit0", Outcome::plugin_error, 0, "exit status 0 during the call", 0},
        OutcomeCase{"save1 hang", Outcome::timed_out, 1, "", 0},
        // A process the plug-in leaves behind holds the pipes open; the worker's end still
        // ends the run (before the deadline, which would make it timed_out).
        OutcomeCase{"orphan save1", Outcome::solved, 1, "", 0},
        OutcomeCase{"bogus", Outcome::plugin_error, 0, "unknown script word bogus", 0}),
    [](const auto& info) {
      // GoogleTest takes only non-empty, unique names of letters, digits and underscores: "save0
      // save1" becomes save0_save1 and the empty script "nothing". A new script must still differ
      // from the others after this replacement.
      std::string name = info.param.script[0] ? info.param.script : "nothing";
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

// "burn" takes 1234 units, so a budget of 5000 leaves 3766, and fuel_used() gives back the
// difference.
TEST(RunChallenge, CountersAreReadAfterTheCall) {
  RunOptions options;
  options.fuel = 5000;
  const RunResult result = run_script("burn save1", options);
  ASSERT_EQ(result.outcome, Outcome::solved);
  EXPECT_EQ(result.fuel_budget, 5000);
  EXPECT_EQ(result.fuel_remaining, 5000 - 1234);
  EXPECT_EQ(result.fuel_used(), 1234);
  EXPECT_EQ(result.signature, 0x5eedu ^ 0xabcdefu);
  ASSERT_TRUE(result.memory);
  // The three memory figures all differ, so two of them swapped on the way from the worker would
  // show, and the negative one has to arrive with its sign.
  EXPECT_EQ(result.memory->current, -7);
  EXPECT_EQ(result.memory->total, 4096);
  EXPECT_EQ(result.memory->max, 2048);
  EXPECT_TRUE(result.call_seconds);
  // save1 sets each of the three variables to 1, and the host holds the bytes as they were saved.
  EXPECT_EQ(result.solution, (std::vector<std::uint8_t>{1, 1, 1}));
}

// The first round alone would prove nothing; it is the second, on the same loaded library, that
// would see fuel or a signature left by the first. No budget is set here, so the fuel used is also
// shown not to depend on the 5000 of the test above.
TEST(RunChallenge, EachRunStartsFromTheLoadedCounters) {
  // The worker changes its own copy of the plug-in's globals; the next run must not see them.
  for (int run = 0; run < 2; ++run) {
    const RunResult result = run_script("burn save1");
    EXPECT_EQ(result.fuel_used(), 1234);
    EXPECT_EQ(result.signature, 0x5eedu ^ 0xabcdefu);
  }
}

// Fuel used is the budget less what remains, and the remainder may be negative: 100 - (-5) = 105,
// more than was granted. The overdraw is reported as it is, not cut off at the budget.
TEST(RunChallenge, FuelExhaustionReportsThePrintedSignatureAndTheOverdraw) {
  RunOptions options;
  options.fuel = 100;
  const RunResult result = run_script("burn exhaust", options);
  ASSERT_EQ(result.outcome, Outcome::fuel_exhausted);
  EXPECT_EQ(result.exit_status, 87);
  EXPECT_EQ(result.signature, 0x5eedu ^ 0xabcdefu);
  // The counters come from the exit handler that ran while the plug-in was ending its process.
  EXPECT_EQ(result.fuel_remaining, -5);
  EXPECT_EQ(result.fuel_used(), 105);
  ASSERT_TRUE(result.memory);
  EXPECT_EQ(result.memory->total, 4096);
  // The call never returned, so it has no duration, even though the counters were reported.
  EXPECT_FALSE(result.call_seconds);
}

// A worker is a copy of the host: the host's own exit handlers are not its to run, even when the
// plug-in ends the process with exit(). The status and the counters still come through.
TEST(RunChallenge, AnExitDuringTheCallRunsNoneOfTheHostsExitHandlers) {
  // Taken in the host before a worker exists. A worker inherits this value along with the
  // registered handler, but its own getpid() differs, and that is how the handler tells where it
  // runs.
  static const pid_t host = getpid();
  // Static, so the handler is registered once even if the test is repeated. It stays silent when
  // the host itself exits; in a worker it would write to stderr, which the host collects as
  // plugin_stderr and the loop below searches.
  static const bool registered = std::atexit([] {
                                   if (getpid() != host)
                                     std::fputs("the host's exit handler ran\n", stderr);
                                 }) == 0;
  ASSERT_TRUE(registered);
  RunOptions options;
  options.fuel = 100;
  // Both ways of ending by exit() are tried: 87, which counts as fuel exhaustion, and 3, which is
  // a plain plug-in error.
  for (const auto& [script, status] : {std::pair{"burn exhaust", 87}, std::pair{"burn exit3", 3}}) {
    const RunResult result = run_script(script, options);
    EXPECT_EQ(result.exit_status, status) << script;
    EXPECT_EQ(result.plugin_stderr.find("exit handler"), std::string::npos)
        << script << ": " << result.plugin_stderr;
    EXPECT_TRUE(result.memory) << script; // the counters, reported before the worker ended
  }
}

// Text is printed before and after the save, so if standard output shared a channel with the
// saves, it would upset the count of saves or the outcome. Each stream is collected apart and in
// order.
TEST(RunChallenge, PluginOutputStaysOutOfTheResultChannel) {
  const RunResult result = run_script("print save1 print");
  EXPECT_EQ(result.outcome, Outcome::solved);
  EXPECT_EQ(result.saves, 1u);
  EXPECT_EQ(result.plugin_stdout, "hello from the plug-in\nhello from the plug-in\n");
  EXPECT_EQ(result.plugin_stderr, "a diagnostic\na diagnostic\n");
}

// The save comes after the flood, so the run is solved only if the host goes on draining the pipe
// once it has kept output_limit bytes; if it stopped reading, the plug-in would block on a full
// pipe and never reach save1.
TEST(RunChallenge, FloodedStandardOutputNeitherBlocksNorGrowsWithoutBound) {
  const RunResult result = run_script("flood save1");
  EXPECT_EQ(result.outcome, Outcome::solved);
  EXPECT_EQ(result.plugin_stdout.size(), output_limit);
  EXPECT_EQ(result.plugin_stdout.back(), '\n');
}

// Saves reach the host as they are made, so the last one outlives the process that made it. The
// counters are reported only at the end of a run, and without them fuel_used() has no value.
TEST(RunChallenge, CrashKeepsWhatWasSavedBefore) {
  const RunResult result = run_script("save1 crash");
  ASSERT_EQ(result.outcome, Outcome::crashed);
  EXPECT_EQ(result.solution, (std::vector<std::uint8_t>{1, 1, 1}));
  EXPECT_FALSE(result.memory); // nobody could read them
  EXPECT_FALSE(result.fuel_used());
}

// A bad save replaces the good one before it; the host doesn't fall back to save1, whose solution
// satisfied everything. With the right length but wrong values the bytes are kept and marked as
// not well formed; with the wrong length there is no solution at all.
TEST(RunChallenge, MalformedSaveIsNotASolution) {
  const RunResult wrong_value = run_script("save1 save-two");
  EXPECT_EQ(wrong_value.outcome, Outcome::unsolved);
  EXPECT_EQ(wrong_value.malformed_saves, 1u);
  EXPECT_FALSE(wrong_value.solution_well_formed);
  EXPECT_EQ(wrong_value.solution, (std::vector<std::uint8_t>{2, 2, 2}));
  // The bytes of a save of the wrong length are not taken at all.
  const RunResult wrong_length = run_script("save1 save-short");
  EXPECT_EQ(wrong_length.outcome, Outcome::unsolved);
  EXPECT_EQ(wrong_length.malformed_saves, 1u);
  EXPECT_FALSE(wrong_length.solution);
}

TEST(RunChallenge, HyperparameterTextReachesThePlugin) {
  // The scripted plug-in reads its script from the text; no text means an empty script.
  static const std::unique_ptr<PluginLibrary> plugin = load(SCRIPTED_PLUGIN);
  // run_script always sets a text, even if an empty one, so this test calls run_challenge itself
  // to leave the text unset.
  RunOptions options;
  EXPECT_EQ(run_challenge(*plugin, small_challenge(), options).saves, 0u);
  options.hyperparameters = "save0 save0 save0";
  EXPECT_EQ(run_challenge(*plugin, small_challenge(), options).saves, 3u);
}

// The error here is the whole expected text, not a part of it as in OutcomeCase. Clauses and
// literals are counted from 1: in {{1, 2}, {3, 0}} the zero is clause 2, literal 2.
struct InvalidCase {
  const char* label;
  std::uint64_t num_variables;
  std::vector<satisfiability::Clause> clauses;
  const char* error;
};

class InvalidChallengeTest : public ::testing::TestWithParam<InvalidCase> {};

// The script would save once if it ran, so a count of 0 saves shows that the challenge was refused
// before the call.
TEST_P(InvalidChallengeTest, RefusedBeforeThePluginRuns) {
  const InvalidCase& c = GetParam();
  static const std::unique_ptr<PluginLibrary> plugin = load(SCRIPTED_PLUGIN);
  Challenge challenge;
  challenge.num_variables = c.num_variables;
  challenge.clauses = c.clauses;
  RunOptions options;
  options.hyperparameters = "save1";
  const RunResult result = run_challenge(*plugin, challenge, options);
  EXPECT_EQ(result.outcome, Outcome::invalid_challenge);
  EXPECT_EQ(result.error, c.error);
  EXPECT_EQ(result.saves, 0u);
}

// The last row writes the smallest 32-bit integer as -2147483647 - 1 because 2147483648 doesn't
// fit an int. Negating that value would overflow, so it gets its own message instead of being
// compared with num_variables.
INSTANTIATE_TEST_SUITE_P(
    Challenges, InvalidChallengeTest,
    ::testing::Values(InvalidCase{"no_variables", 0, {}, "num_variables is 0"},
                      InvalidCase{"literal_zero", 3, {{1, 2}, {3, 0}}, "clause 2, literal 2 is 0"},
                      InvalidCase{
                          "above_range",
                          3,
                          {{1, -4}},
                          "clause 1, literal 2 (-4) names variable 4, above num_variables 3"},
                      InvalidCase{"no_negation",
                                  3,
                                  {{-2147483647 - 1}},
                                  "clause 1, literal 1 is -2147483648, which has no negation"}),
    [](const auto& info) { return std::string(info.param.label); });

// The line needs a newline on both sides: without the last one, "42" could be the start of a
// longer number cut short. The value must be digits only and fit 64 bits: 18446744073709551615 is
// the largest accepted, and one more is refused rather than wrapped to 0.
TEST(ExhaustionSignature, ParsedOnlyFromACompleteFinalLine) {
  EXPECT_EQ(parse_exhaustion_signature("\nRuntime signature: 42\n"), 42u);
  EXPECT_EQ(parse_exhaustion_signature("noise\n\nRuntime signature: 7\n"), 7u);
  EXPECT_EQ(parse_exhaustion_signature("\nRuntime signature: 18446744073709551615\n"),
            18446744073709551615u);
  EXPECT_FALSE(parse_exhaustion_signature("\nRuntime signature: 18446744073709551616\n"));
  EXPECT_FALSE(parse_exhaustion_signature("\nRuntime signature: 42"));
  EXPECT_FALSE(parse_exhaustion_signature("\nRuntime signature: \n"));
  EXPECT_FALSE(parse_exhaustion_signature("\nRuntime signature: 4x2\n"));
  EXPECT_FALSE(parse_exhaustion_signature("Runtime signature: 42\n"));
  EXPECT_FALSE(parse_exhaustion_signature(""));
}

// ---- the real plug-in ----

const PluginLibrary& vorant() {
  // Shared by all the tests of the real plug-in, so it is loaded once.
  static const std::unique_ptr<PluginLibrary> plugin = load(VORANT_PLUGIN);
  return *plugin;
}

// The text must be well-formed DIMACS; if it isn't, the parser's own message is shown with the
// failure.
Challenge from_dimacs(std::string_view text) {
  DimacsResult read = parse_dimacs(text, "test");
  EXPECT_TRUE(read) << read.failure().message;
  return std::move(*read);
}

// With no clauses any assignment is a solution, so the four zeros can be expected without knowing
// how the solver searches. The number of saves is the solver's own affair and is only bounded from
// below.
TEST(Vorant, EmptyFormulaIsSolvedByTheAllFalseSave) {
  const RunResult result = run_challenge(vorant(), from_dimacs("p cnf 4 0\n"), {});
  EXPECT_EQ(result.outcome, Outcome::solved) << result.error;
  EXPECT_GE(result.saves, 1u);
  EXPECT_EQ(result.solution, std::vector<std::uint8_t>(4, 0));
  EXPECT_TRUE(result.signature);
  EXPECT_TRUE(result.memory);
  EXPECT_EQ(result.plugin_stdout, "");
}

// The unit clauses 1 and -1 contradict each other, so every assignment leaves at least one clause
// unsatisfied, however the search goes.
TEST(Vorant, UnsatisfiableFormulaIsNeverReportedSolved) {
  const RunResult result =
      run_challenge(vorant(), from_dimacs("p cnf 2 3\n1 0\n-1 0\n1 2 0\n"), {});
  EXPECT_EQ(result.outcome, Outcome::unsolved) << result.error;
  EXPECT_GE(result.saves, 1u);
  EXPECT_GT(result.solution_unsatisfied, 0u);
}

TEST(Vorant, MalformedHyperparametersComeBackAsThePanicError) {
  RunOptions options;
  // Valid JSON, but an array where the solver takes an object.
  options.hyperparameters = "[1, 2]";
  const RunResult result = run_challenge(vorant(), from_dimacs("p cnf 2 1\n1 2 0\n"), options);
  EXPECT_EQ(result.outcome, Outcome::plugin_error);
  EXPECT_EQ(result.error, ZUN_PANIC_MESSAGE);
}

TEST(Vorant, FuelExhaustionIsDeterministic) {
  // A formula the solver must search (density 4.2), with far too little fuel for it.
  std::string text = "p cnf 50 210\n";
  // A fixed generator in wrapping 32-bit arithmetic, so the formula is the same on every platform.
  // The first step gives x = 1103527590: x >> 20 is 1052, even, hence a minus sign, and (x >> 8) %
  // 50 + 1 is 5, so the first literal is -5.
  std::uint32_t x = 1;
  for (int i = 0; i < 210; ++i) {
    for (int j = 0; j < 3; ++j) {
      x = x * 1103515245 + 12345;
      text += ((x >> 20) % 2 ? "" : "-") + std::to_string((x >> 8) % 50 + 1) + " ";
    }
    text += "0\n";
  }
  RunOptions options;
  options.fuel = 20000;
  const RunResult first = run_challenge(vorant(), from_dimacs(text), options);
  ASSERT_EQ(first.outcome, Outcome::fuel_exhausted) << first.error;
  ASSERT_TRUE(first.fuel_remaining);
  EXPECT_LT(*first.fuel_remaining, 0);
  EXPECT_GT(first.fuel_used(), 20000);
  ASSERT_TRUE(first.signature);
  // The text is parsed again and a new worker started, so equal results can come only from the
  // formula and the fuel, not from state shared between the runs.
  const RunResult second = run_challenge(vorant(), from_dimacs(text), options);
  EXPECT_EQ(second.outcome, Outcome::fuel_exhausted);
  EXPECT_EQ(second.signature, first.signature);
  EXPECT_EQ(second.fuel_used(), first.fuel_used());
  EXPECT_EQ(second.saves, first.saves);
}

TEST(Vorant, HelpTextComesFromTheWorker) {
  const HelpResult help = run_help(vorant());
  EXPECT_EQ(help.error, "");
  EXPECT_EQ(help.text, "No help information available.\n");
}

} // namespace
} // namespace zun::host
