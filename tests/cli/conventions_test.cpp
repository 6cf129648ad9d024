// zun solve as scripts written for other SAT solvers call it: the conventional option forms,
// standard input by default, the witness file, honest UNKNOWN reports, provenance, and signals.
#include <gtest/gtest.h>

#include "json_lines.hpp"
#include "run_zun.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using zun::testing::headers_of;
using zun::testing::lines_of;
using zun::testing::run_zun;
using zun::testing::slurp;
using zun::testing::temp_path;
using zun::testing::ZunRun;

// The solve tests share this formula file. Its solution, 1 -2 -3, is spelled out in the v lines
// they compare against, so a change to the file means a change to those strings as well.
const std::string satisfiable = std::string(REFERENCE_FILES) + "/units_sparse_empty.cnf";
// A generated run that ends without a solution and exits with 0. 4260 clauses per thousand
// variables is density 4.26, above the 4.22 at which the dense path starts, so max_fuel_high is
// the budget that counts; 1e5 yields the flip limit of 351 that the SolverPlan test expects.
// Another seed could turn the answer, and another budget moves the limit.
const std::vector<std::string> dense_flip_limit = {"solve",
                                                   "--seed",
                                                   "1",
                                                   "--variables",
                                                   "100",
                                                   "--clauses-per-thousand",
                                                   "4260",
                                                   "--hyperparameters",
                                                   R"({"max_fuel_high": 1e5})"};

// Takes args by value and extends that copy, so the shared argument lists above stay unchanged
// from one test to the next.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Collects the non-empty lines whose first character is first, without their newlines. Result
// lines are told apart by that one letter: c for comments, s for the status, v for values. Text
// without a final newline still gives its last line.
std::vector<std::string> lines_starting(const std::string& text, char first) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // On a last line without a newline end is npos, and the huge count end - at is cut by substr
    // to what remains.
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (!line.empty() && line[0] == first)
      lines.push_back(line);
    // npos + 1 would wrap round to 0 and start the scan again from the top, so the missing newline
    // is turned into the end of the text.
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Both checks compare the whole output, so a single stray c line fails them. Exit code 10 goes
// with SATISFIABLE and 0 with UNKNOWN.
TEST(ConventionalOptions, QuietPrintsOnlyTheAnswer) {
  const ZunRun solved = run_zun({"solve", "-q", satisfiable});
  EXPECT_EQ(solved.code, 10);
  EXPECT_EQ(solved.out, "s SATISFIABLE\nv 1 -2 -3 0\n");
  const ZunRun unknown = run_zun(with(dense_flip_limit, {"--quiet"}));
  EXPECT_EQ(unknown.code, 0);
  EXPECT_EQ(unknown.out, "s UNKNOWN\n");
}

TEST(ConventionalOptions, NoWitnessLeavesOutTheValueLines) {
  for (const char* flag : {"-n", "--no-witness"}) {
    const ZunRun run = run_zun({"solve", flag, satisfiable});
    EXPECT_EQ(run.code, 10);
    // The newline in front of the s line demands that some output comes before it: the option
    // removes the value lines, not the comments, unlike -q.
    EXPECT_NE(run.out.find("\ns SATISFIABLE\n"), std::string::npos);
    EXPECT_TRUE(lines_starting(run.out, 'v').empty()) << run.out;
  }
}

TEST(ConventionalOptions, WitnessFileHoldsTheValueLines) {
  const std::string path = temp_path("witness.txt");
  // A file left by an earlier run could hold the same v line and make the check pass without zun
  // having written anything.
  std::filesystem::remove(path);
  const ZunRun run = run_zun({"solve", "-w", path, satisfiable});
  EXPECT_EQ(run.code, 10) << run.err;
  EXPECT_EQ(slurp(path), "v 1 -2 -3 0\n");
  EXPECT_TRUE(lines_starting(run.out, 'v').empty()) << run.out;
  // No solution, no file; an existing one is left alone.
  std::ofstream(path) << "kept\n";
  // The unnamed stream above is destroyed at the end of its statement, so its text is on disk
  // before this run starts.
  EXPECT_EQ(run_zun(with(dense_flip_limit, {"--witness", path})).code, 0);
  EXPECT_EQ(slurp(path), "kept\n");
  std::filesystem::remove(path);
}

TEST(ConventionalOptions, StandardInputWithoutAFile) {
  // The path is handed to run_zun as its second argument, the source of standard input, and is
  // absent from the options zun sees.
  const ZunRun run = run_zun({"solve", "-q"}, satisfiable);
  EXPECT_EQ(run.code, 10) << run.err;
  EXPECT_EQ(run.out, "s SATISFIABLE\nv 1 -2 -3 0\n");
}

// The plug-in's hang mode never ends by itself, so a run that comes back at all was stopped by the
// limit. The value 0.2 also shows that fractions of a second are accepted. Running out of time is
// no failure: the exit code is 0, as for other UNKNOWN answers.
TEST(ConventionalOptions, TimeLimitSpellings) {
  for (const char* option : {"-t", "--time-limit", "--timeout"}) {
    const ZunRun run = run_zun({"solve", satisfiable, "--plugin", SCRIPTED_PLUGIN,
                                "--hyperparameters", "hang", option, "0.2"});
    EXPECT_EQ(run.code, 0) << option << run.err;
    EXPECT_NE(run.out.find("c outcome: timed_out\n"), std::string::npos) << option;
  }
}

// One refused command line. The label becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores; says is a part of the expected message, not the whole
// of it.
struct Conflict {
  const char* label;
  std::vector<std::string> args;
  const char* says;
};

class ConflictingOptions : public ::testing::TestWithParam<Conflict> {};

// Exit code 2 is kept for usage errors, so a script can tell a mistyped command from an UNKNOWN
// answer (0) or a solved formula (10).
TEST_P(ConflictingOptions, AreAUsageError) {
  const ZunRun run = run_zun(GetParam().args);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
}

// The first four cases pair options that cannot be combined, the fourth of them through a JSON key
// that sets the same budget as --search-fuel. The last one gives a single option a malformed
// value: 0x10 must be refused as hexadecimal, not read as 16 or as 0.
INSTANTIATE_TEST_SUITE_P(
    Solve, ConflictingOptions,
    ::testing::Values(
        Conflict{"quiet_verbose", {"solve", "-q", "-v", satisfiable}, "exclude each other"},
        Conflict{"witness_twice", {"solve", "-n", "-w", "x", satisfiable}, "exclude each other"},
        Conflict{"json_quiet", {"solve", "--json", "-q", satisfiable}, "--json prints one record"},
        Conflict{"search_fuel_and_key",
                 {"solve", satisfiable, "--search-fuel", "1e6", "--hyperparameters",
                  R"({"max_fuel": 5})"},
                 "--hyperparameters names max_fuel too"},
        Conflict{"search_fuel_hex",
                 {"solve", satisfiable, "--search-fuel", "0x10"},
                 "--search-fuel '0x10' is not a non-negative decimal number"}),
    [](const auto& info) { return std::string(info.param.label); });

struct UnknownCase {
  const char* label;
  std::vector<std::string> generate; // seed, variables, clauses per thousand, budget options
  const char* line;                  // the c unknown line
};

class UnknownReport : public ::testing::TestWithParam<UnknownCase> {};

// An UNKNOWN run says what the bundled solver did, in its own terms, and never presents the
// all-false save made before the search as the search's result.
TEST_P(UnknownReport, NamesThePathTheFlipLimitAndTheBudget) {
  // The options from the case follow the word solve, and the formula is generated from them, so no
  // file is named.
  const ZunRun run = run_zun(with({"solve"}, GetParam().generate));
  EXPECT_EQ(run.code, 0) << run.err;
  // The searched text runs from the newline before the c unknown line through the s line, which
  // pins the two as neighbours: nothing may be printed between the explanation and the answer.
  EXPECT_NE(run.out.find(std::string("\nc unknown: ") + GetParam().line +
                         "; its only save is the all-false assignment saved before the "
                         "search\ns UNKNOWN\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("c saves: 1, the all-false assignment saved before the search\n"),
            std::string::npos);
  // A count of unsatisfied clauses would describe the all-false assignment, which says nothing
  // about how far the search got.
  EXPECT_EQ(run.out.find("clauses unsatisfied"), std::string::npos) << run.out;
}

// All three cases use --search-fuel, and the density decides which key the message names. 4600 per
// thousand is 4.6, at or above 4.22, so the dense path reports max_fuel_high; 4210 is 4.21, just
// below, so the sparse path reports max_fuel_low. In the third case a budget of 10 is used up by
// the set-up estimate, which leaves a flip limit of 0.
INSTANTIATE_TEST_SUITE_P(
    Solve, UnknownReport,
    ::testing::Values(
        UnknownCase{"dense_flip_limit",
                    {"--seed", "1", "--variables", "300", "--clauses-per-thousand", "4600",
                     "--search-fuel", "2e6"},
                    "the dense search reached its flip limit of 9,386 flips (fuel budget 2e6, "
                    "set by max_fuel_high)"},
        UnknownCase{"sparse_limit_or_early_stop",
                    {"--seed", "2", "--variables", "200", "--clauses-per-thousand", "4210",
                     "--search-fuel", "1e6"},
                    "the sparse search reached its flip limit of 4,735 flips or gave up early for "
                    "want of progress (the host cannot tell which; fuel budget 1e6, set by "
                    "max_fuel_low)"},
        UnknownCase{"no_flips_left",
                    {"--seed", "1", "--variables", "100", "--clauses-per-thousand", "4260",
                     "--search-fuel", "10"},
                    "the dense search did not run: its fuel budget leaves no flips after the "
                    "set-up estimate, so its flip limit is 0 (fuel budget 10, set by "
                    "max_fuel_high)"}),
    [](const auto& info) { return std::string(info.param.label); });

// The same arguments run twice, once for people and once for programs, and both must give path
// dense, budget 1e5 and 351 flips. A change to how the limit is computed has to be followed in
// both halves.
TEST(SolverPlan, VerboseLinesAndJsonFieldsAgree) {
  const ZunRun verbose = run_zun(with(dense_flip_limit, {"-v"}));
  EXPECT_NE(verbose.out.find("c path: dense (clause density 4.26, at least 4.22)\n"
                             "c search fuel budget: 1e5 (set by max_fuel_high)\n"
                             "c flip limit: 351 flips\n"),
            std::string::npos)
      << verbose.out;
  const ZunRun json = run_zun(with(dense_flip_limit, {"--json"}));
  const auto record = nlohmann::json::parse(json.out);
  EXPECT_EQ(record["path"], "dense");
  EXPECT_EQ(record["max_flips"], 351);
  EXPECT_EQ(record["search_fuel_budget"], 1e5);
  EXPECT_EQ(record["search_fuel_budget_source"], "max_fuel_high");
  // Without a budget option the record must show the sparse default of 1.25e10 and name its source
  // as default. The limit of 60 seconds only bounds the run.
  const ZunRun defaults = run_zun({"solve", satisfiable, "--json", "-t", "60"});
  const auto solved = nlohmann::json::parse(defaults.out);
  EXPECT_EQ(solved["path"], "sparse");
  EXPECT_EQ(solved["search_fuel_budget"], 1.25e10);
  EXPECT_EQ(solved["search_fuel_budget_source"], "default");
  // Another plug-in's plan is not the bundled solver's to tell.
  const ZunRun other = run_zun(
      {"solve", satisfiable, "--json", "--plugin", SCRIPTED_PLUGIN, "--hyperparameters", "save1"});
  // On a json object that is not const, operator[] adds a null for a missing key, so an absent
  // path and a null one both pass.
  EXPECT_TRUE(nlohmann::json::parse(other.out)["path"].is_null()) << other.out;
}

TEST(Provenance, EveryRunNamesZunThePluginsDigestAndTheAbi) {
  const ZunRun human = run_zun({"solve", satisfiable});
  const auto lines = lines_starting(human.out, 'c');
  // Guards the lines[1] accesses below; being an ASSERT, it ends the test here when there are too
  // few comment lines.
  ASSERT_GE(lines.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a prefix test. The provenance
  // must be the second comment line and name the version, then the plug-in's path, then its
  // digest.
  EXPECT_EQ(lines[1].rfind("c zun " + std::string(ZUN_VERSION) + ", plug-in " + VORANT_PLUGIN +
                               " (sha256 ",
                           0),
            0u)
      << lines[1];
  EXPECT_NE(lines[1].find("), ABI 1"), std::string::npos) << lines[1];
  const auto record = nlohmann::json::parse(run_zun({"solve", satisfiable, "--json"}).out);
  EXPECT_EQ(record["zun_version"], ZUN_VERSION);
  EXPECT_EQ(record["abi_version"], 1);
  // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits. The next check ties this value
  // to the one in the human-readable line.
  EXPECT_EQ(record["plugin_sha256"].get<std::string>().size(), 64u);
  EXPECT_NE(lines[1].find(record["plugin_sha256"].get<std::string>()), std::string::npos);
  // A sweep's records carry the same.
  const std::string out = temp_path("provenance.jsonl");
  std::filesystem::remove(out);
  // One seed, one size and one density make a sweep of a single case, so its first record is the
  // only one to compare.
  ASSERT_EQ(run_zun({"bench", "--seeds", "0", "--variables", "20", "--clauses-per-thousand", "3000",
                     "-o", out})
                .code,
            0);
  const auto swept = lines_of(out).at(0);
  for (const char* field : {"zun_version", "abi_version", "plugin_sha256"})
    EXPECT_EQ(swept[field], record[field]) << field;
  std::filesystem::remove(out);
}

TEST(Hyperparameters, WarningsForWhatVorantWillNotUse) {
  const ZunRun run = run_zun({"solve", satisfiable, "--hyperparameters",
                              R"({"max_fuel_lo": 1e6, "max_fuel_high": "1e6"})"});
  EXPECT_EQ(run.code, 10);
  // The whole of standard error is compared, which also fixes the order: the wrongly typed
  // max_fuel_high is reported first and the unknown max_fuel_lo second, although the text gives
  // them the other way round. Neither stops the run, which still exits with 10.
  EXPECT_EQ(run.err, "zun: warning: --hyperparameters: \"max_fuel_high\" is a JSON string, not "
                     "a number: vorant takes its default budget instead\n"
                     "zun: warning: --hyperparameters: vorant does not read the key "
                     "\"max_fuel_lo\" (it reads max_fuel_high, max_fuel_low and max_fuel)\n");
  // Another plug-in reads its own keys.
  const ZunRun other = run_zun({"solve", satisfiable, "--plugin", SCRIPTED_PLUGIN,
                                "--hyperparameters", R"({"max_fuel_lo": 1})"});
  EXPECT_EQ(other.err.find("zun: warning"), std::string::npos) << other.err;
}

// --search-fuel hands both paths' budget keys to every run of a sweep, as it does to a solve.
TEST(Hyperparameters, SearchFuelReachesEveryRunOfASweep) {
  const std::string out = temp_path("search_fuel.jsonl");
  std::filesystem::remove(out);
  // Seeds 0..1 with one size and one density make two runs.
  const ZunRun run = run_zun({"bench", "--seeds", "0..1", "--variables", "20",
                              "--clauses-per-thousand", "3000", "--search-fuel", "5e6", "-o", out});
  ASSERT_EQ(run.code, 0) << run.err;
  // The record holds the hyperparameters as a string, so key order and number spelling count: 5e6
  // must come out as 5000000.0 under both keys.
  for (const nlohmann::json& record : lines_of(out))
    EXPECT_EQ(record["hyperparameters"], R"({"max_fuel_high":5000000.0,"max_fuel_low":5000000.0})");
  std::filesystem::remove(out);
}

TEST(Help, ThePluginsTextThenZunsAccountOfTheKeys) {
  const ZunRun run = run_zun({"help"});
  EXPECT_EQ(run.code, 0);
  // The plug-in's own help has to open the output, with zun's part after it. For the scripted
  // plug-in that second part must be left out, since the keys it explains belong to vorant.
  EXPECT_EQ(run.out.rfind("No help information available.\n\nzun: the hyperparameters of the "
                          "bundled solver, vorant (this part is zun's",
                          0),
            0u)
      << run.out;
  for (const char* part : {"max_fuel_high  fuel budget of the dense path", "default 1e10",
                           "default 1.25e10", "falls back to the default", "max_flips = "})
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  const ZunRun other = run_zun({"help", "--plugin", SCRIPTED_PLUGIN});
  EXPECT_EQ(other.out.find("zun: the hyperparameters"), std::string::npos) << other.out;
}

// zun started in the background; the caller signals it.
struct Running {
  // Each Running asks temp_path for the same two names, and start_zun truncates the files it
  // opens. The tests therefore read one run's output before they start the next.
  pid_t pid = -1;
  std::string out_path = temp_path("signal_out");
  std::string err_path = temp_path("signal_err");
};

// Starts zun without waiting for it to end, so that a test can signal it by its pid. settle_ms is
// how long to let it get going; pass 0 where something else, such as opening a FIFO, keeps the two
// in step.
Running start_zun(std::vector<std::string> args, int settle_ms) {
  Running running;
  // The program name has to go in before the loop below takes pointers, because inserting moves
  // the strings they would point into. args then stays alive until posix_spawn has returned.
  args.insert(args.begin(), ZUN_BINARY);
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These redirections take effect in the child alone; the test's own standard output and error
  // are untouched.
  posix_spawn_file_actions_addopen(&actions, 1, running.out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, running.err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_EQ(posix_spawn(&running.pid, ZUN_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  return running;
}

// On a plug-in that never ends by itself, once its worker runs.
Running start_hanging(const std::vector<std::string>& extra) {
  return start_zun(
      with({"solve", satisfiable, "--plugin", SCRIPTED_PLUGIN, "--hyperparameters", "hang"}, extra),
      300);
}

// Folds both kinds of ending into one number, as a shell does: 128 plus the signal. An exit with
// 143 and a death by SIGTERM (15) therefore look alike; use wait_status where that difference
// matters. The call also reaps the child.
int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class StopSignal : public ::testing::TestWithParam<int> {};

// Each signal is tried on a human-readable run and then on a JSON run. Both must exit with 128
// plus the signal, for example 130 for SIGINT (2). The text gives the signal by name, the record
// by number.
TEST_P(StopSignal, EndsTheWorkerAndPrintsWhatIsKnown) {
  const int signal = GetParam();
  const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGXCPU";
  Running running = start_hanging({});
  kill(running.pid, signal);
  EXPECT_EQ(wait_for(running.pid), 128 + signal);
  const std::string out = slurp(running.out_path);
  EXPECT_NE(out.find("c outcome: interrupted\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nc interrupted by " + name + "\ns UNKNOWN\n"), std::string::npos) << out;

  Running json = start_hanging({"--json"});
  kill(json.pid, signal);
  EXPECT_EQ(wait_for(json.pid), 128 + signal);
  const auto record = nlohmann::json::parse(slurp(json.out_path));
  EXPECT_EQ(record["outcome"], "interrupted");
  EXPECT_EQ(record["signal"], signal);
}

INSTANTIATE_TEST_SUITE_P(Solve, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGXCPU),
                         [](const auto& info) {
                           return info.param == SIGINT    ? std::string("sigint")
                                  : info.param == SIGTERM ? std::string("sigterm")
                                                          : std::string("sigxcpu");
                         });

// Raw wait status: a process that exited with 143 and one a signal ended are told apart.
int wait_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Until process pid has taken signal (it is no longer pending for it): then its handler ran.
// Bounded by a minute; false when it never did.
bool wait_until_taken(pid_t pid, int signal) {
  // Signal n is bit n - 1 of the mask, so SIGTERM (15) is bit 14, or 0x4000.
  const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < give_up) {
    // Opened anew on each pass, because the kernel writes the text when the file is read. SigPnd
    // covers signals pending for the thread, ShdPnd those for the whole process, where kill puts
    // them. Both prefixes are seven characters long, hence substr(7).
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::uint64_t pending = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
        pending |= std::stoull(line.substr(7), nullptr, 16);
    if ((pending & bit) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The first signal while the formula still streams in (from a FIFO the test holds open) is
// answered once the reading ends, with what is known; a second one ends zun at once, by the
// signal itself.
TEST(StopSignal, ASecondSignalEndsZunAtOnce) {
  const std::string fifo = temp_path("second_signal.cnf");
  for (const bool twice : {false, true}) {
    // mkfifo fails when the name exists, as it does on the second pass of the loop.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Running running = start_zun({"solve", fifo}, 0);
    std::ofstream writer(fifo); // opens once zun has opened its end
    // The header promises two clauses and just one is sent. With the writer still open there is no
    // end of file, so zun stays in its read while the signal arrives. Without the flush the text
    // could wait in the test's own buffer.
    writer << "p cnf 3 2\n1 -2 0\n" << std::flush;
    kill(running.pid, SIGTERM);
    // Ordinary signals do not queue: a second SIGTERM sent while the first is still pending would
    // merge with it, and zun would see only one.
    ASSERT_TRUE(wait_until_taken(running.pid, SIGTERM));
    if (twice)
      kill(running.pid, SIGTERM); // nothing more is written: zun may be gone
    else
      writer << "2 3 0\n";
    // Closing gives zun its end of file. In the single-signal pass it is this that lets the
    // reading finish; wait_status would block otherwise.
    writer.close();
    const int ended = wait_status(running.pid);
    if (twice) {
      ASSERT_TRUE(WIFSIGNALED(ended));
      EXPECT_EQ(WTERMSIG(ended), SIGTERM);
      EXPECT_EQ(slurp(running.out_path), "");
    } else {
      ASSERT_TRUE(WIFEXITED(ended));
      EXPECT_EQ(WEXITSTATUS(ended), 128 + SIGTERM);
      EXPECT_NE(slurp(running.out_path).find("c interrupted by SIGTERM\ns UNKNOWN\n"),
                std::string::npos);
    }
  }
  unlink(fifo.c_str());
}

// A signal while the formula is still coming on standard input does not cut the reading short:
// the run that follows ends at once, as interrupted.
TEST(StopSignal, DuringReadingEndsTheRunNotTheRead) {
  // sh takes the words after the script as $0 and $1, here the zun binary and the formula. $! is
  // the last process of the pipeline, zun itself. The signal goes out at 0.2 s and the formula at
  // 0.6 s, so zun is still waiting for input when it comes. The final wait makes zun's exit code
  // the script's own.
  const ZunRun run = run_zun(
      {"-c",
       "(sleep 0.6; cat \"$1\") | \"$0\" solve -q & zun=$!; sleep 0.2; kill -TERM $zun; wait $zun",
       ZUN_BINARY, satisfiable},
      "/dev/null", "/bin/sh");
  EXPECT_EQ(run.code, 128 + SIGTERM) << run.err;
  // The formula is solvable, so UNKNOWN shows that no search was completed after the reading.
  EXPECT_EQ(run.out, "s UNKNOWN\n");
  EXPECT_EQ(run.err, "");
}

// A stopped sweep writes only whole records, prints the summary of what its file holds, and a
// later --resume goes on from there.
TEST(StopSignal, EndsASweepWithOnlyWholeRecords) {
  // Four seeds, two sizes and two densities make the 16 cases counted below.
  const std::string out = temp_path("stopped_sweep.jsonl");
  std::filesystem::remove(out);
  // Four quick cases, then four that run for many seconds.
  const std::vector<std::string> sweep = {
      "bench",     "--seeds", "0..3", "--variables", "20,5000", "--clauses-per-thousand",
      "2000,4260", "--jobs",  "2",    "-o",          out};
  Running first = start_zun(sweep, 1500);
  kill(first.pid, SIGTERM);
  EXPECT_EQ(wait_for(first.pid), 128 + SIGTERM);
  const std::string lines = slurp(out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), '\n');
  std::size_t records = 0;
  // Steps from newline to newline. It relies on the text ending in one: after the last record find
  // returns size - 1, and adding 1 ends the loop.
  for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1, ++records)
    EXPECT_NO_THROW(nlohmann::json::parse(lines.substr(at, lines.find('\n', at) - at)));
  records -= headers_of(out).size(); // the sweep's header line is no run
  // The four quick cases at least, and the slow ones not all.
  EXPECT_GE(records, 4u) << lines;
  // All 16 records would mean that the sweep had finished before the signal, and nothing would
  // have been interrupted.
  EXPECT_LT(records, 16u) << lines;
  // The summary row for 20 variables at 2000 per thousand, with all four seeds counted.
  EXPECT_NE(slurp(first.out_path).find("     20          2000     4"), std::string::npos)
      << slurp(first.out_path);
  // The message has to agree with the file: with 5 records in it, 11 of 16 cases are reported as
  // not run.
  EXPECT_NE(slurp(first.err_path)
                .find("zun bench: interrupted by SIGTERM: " + std::to_string(16 - records) +
                      " of 16 cases not run; run the same command with "
                      "--resume to go on\n"),
            std::string::npos)
      << slurp(first.err_path);

  Running resumed = start_zun(with(sweep, {"--resume"}), 1000);
  kill(resumed.pid, SIGINT);
  EXPECT_EQ(wait_for(resumed.pid), 128 + SIGINT);
  // The resumed sweep must find as many finished cases as were counted in the file, with the
  // header line left out.
  EXPECT_NE(slurp(resumed.err_path).find(std::to_string(records) + " of 16 cases were already in"),
            std::string::npos)
      << slurp(resumed.err_path);
  EXPECT_EQ(slurp(out).rfind(lines, 0), 0u); // appended to, never rewritten
  std::filesystem::remove(out);
}

} // namespace
