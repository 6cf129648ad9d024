// zun as a user runs it: exit codes, output formats, generation, bad input, plug-in lookup.
#include <gtest/gtest.h>

#include "run_zun.hpp"
#include "zun/plugin.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include <lzma.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "challenges/satisfiability/text_forms.hpp"

namespace {

namespace fs = std::filesystem;
using zun::testing::run_zun;
using zun::testing::slurp;
using zun::testing::temp_path;
using zun::testing::ZunRun;

// REFERENCE_FILES is a string literal that the build defines. Wrapping it in std::string first
// lets the two + operators join the pieces, since two character pointers cannot be added.
std::string reference(const char* name) {
  return std::string(REFERENCE_FILES) + "/" + name;
}

// Any earlier file of that name is truncated, and the bytes go out exactly as held in the string,
// NULs included, so it serves for compressed data as well as for text.
std::string write_temp(const std::string& name, const std::string& text) {
  const std::string path = temp_path(name);
  // The stream is a temporary that is destroyed at the end of this statement. The file is
  // therefore flushed and closed before the path is returned, and a zun started with it finds the
  // whole text.
  std::ofstream(path) << text;
  return path;
}

// One run of zun and what it must give. The table further down fills these rows, and each becomes
// a test of its own.
struct ExitCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
  // but letters, digits and underscores.
  const char* label;
  std::vector<std::string> args;
  // The rows expect 10 for solved, 20 for refuted, 0 for an undecided run or a help text, 2 for
  // wrong usage, 3 for bad input or an option out of range, 4 for a plug-in that cannot be used,
  // and 5 for a plug-in that crashed or reported an error.
  int code;
  const char* out; // expected part of standard output ("" : anything)
  const char* err; // expected part of standard error ("" : anything)
};

class ExitCodeTest : public ::testing::TestWithParam<ExitCase> {};

// Checks the exit code exactly but the two streams by substring, so a row can pin the one sentence
// that matters and leave out counters that vary from run to run.
TEST_P(ExitCodeTest, OutcomeAndMessage) {
  const ExitCase& c = GetParam();
  const ZunRun result = run_zun(c.args);
  EXPECT_EQ(result.code, c.code) << result.out << result.err;
  // Searching for an empty string gives position 0, not npos. A row with "" here therefore passes
  // whatever was printed, and needs no branch of its own.
  EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
}

// The host's budget ends a long search soon after it is overdrawn, not at the search's end: the
// search returns from a function (where budgets are checked) once per adaptation period.
TEST(FuelBudget, EndsTheSearchSoonAfterItIsOverdrawn) {
  // With 200 variables these give 800 and 852 clauses, densities 4.0 and 4.26, one on each side of
  // the 4.22 at which the dense search takes over.
  for (const char* per_thousand : {"4000", "4260"}) { // the sparse and the dense search
    const ZunRun result = run_zun({"solve", "--seed", "1", "--variables", "200",
                                   "--clauses-per-thousand", per_thousand, "--fuel", "100000"});
    const std::string marker = "c unknown: fuel exhausted after ";
    const std::size_t at = result.out.find(marker);
    // This has to stop the test, because the next line computes a position from at and would read
    // from a meaningless place if the marker were absent.
    ASSERT_NE(at, std::string::npos) << result.out;
    // stoull stops at the first character that is no digit, so the " of 100000 units" that follows
    // the number does no harm.
    const std::uint64_t used = std::stoull(result.out.substr(at + marker.size()));
    // The count must be strictly above the budget: fuel is compared when a function returns, so
    // what was burnt since the last check shows up as an overdraft.
    EXPECT_GT(used, 100000u) << per_thousand;
    // Uninterrupted, these searches charge billions; one adaptation period is far below this.
    EXPECT_LT(used, 1000000u) << per_thousand;
  }
}

// Builds a solve command for the scripted plug-in on the small three-variable formula. The script
// travels as the text of --hyperparameters, so no file is needed, and further options such as
// --fuel go at the end.
std::vector<std::string> scripted(const char* script, std::vector<std::string> more = {}) {
  std::vector<std::string> args{"solve",
                                reference("units_sparse_empty.cnf"),
                                "--plugin",
                                SCRIPTED_PLUGIN,
                                "--hyperparameters",
                                script};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// GoogleTest builds this list when it registers the tests, before a test body runs, so the files
// that write_temp makes here exist by then, even if a filter skips their rows. In too_many_clauses
// the expected count is 2147483646 * 4294967295 / 1000 = 9223372026117357.57, rounded to
// 9223372026117358; the product is still below 2^63. The two variable limits meet at 2147483646,
// which the generator accepts, and 2147483647, which it refuses.
INSTANTIATE_TEST_SUITE_P(
    Runs, ExitCodeTest,
    ::testing::Values(
        ExitCase{"solved",
                 {"solve", reference("units_sparse_empty.cnf")},
                 10,
                 "c outcome: solved\nc saves: 2, the last satisfies every clause\n",
                 ""},
        ExitCase{"refuted_by_propagation",
                 {"solve", reference("units_conflict.cnf")},
                 20,
                 "c outcome: unsolved\nc saves: 1, the all-false assignment saved before the "
                 "search\nc fuel used:",
                 ""},
        ExitCase{"refuted_prints_unsatisfiable",
                 {"solve", reference("units_conflict.cnf")},
                 20,
                 "c unsatisfiable: clause cleaning and unit propagation derive an empty "
                 "clause\ns UNSATISFIABLE\n",
                 ""},
        ExitCase{"flip_limit_prints_unknown_and_why",
                 {"solve", "--seed", "1", "--variables", "100", "--clauses-per-thousand", "4260",
                  "--hyperparameters", R"({"max_fuel_high": 1e5})"},
                 0,
                 "c unknown: the dense search reached its flip limit of 351 flips (fuel budget "
                 "1e5, set by max_fuel_high); its only save is the all-false assignment saved "
                 "before the search\ns UNKNOWN\n",
                 ""},
        ExitCase{"fuel_exhaustion_prints_unknown_with_signature",
                 {"solve", "--seed", "1", "--variables", "100", "--clauses-per-thousand", "4260",
                  "--fuel", "100000"},
                 0,
                 " of 100000 units, runtime signature ",
                 ""},
        ExitCase{"malformed_file",
                 {"solve", std::string(CNF_FILES) + "/missing_final_zero.cnf"},
                 3,
                 "",
                 "missing_final_zero.cnf:3: the clause that starts on line 3 does not "
                 "end with 0\n"},
        ExitCase{"missing_file",
                 {"solve", "/nonexistent.cnf"},
                 3,
                 "",
                 "zun: /nonexistent.cnf: cannot open"},
        ExitCase{"no_variables",
                 {"solve", write_temp("zero.cnf", "p cnf 0 0\n")},
                 3,
                 "c outcome: invalid_challenge\nc error: num_variables is 0\n",
                 ""},
        ExitCase{"json_too_many_variables",
                 {"solve", write_temp("huge.json", "{\"seed\": \"" + std::string(64, '0') +
                                                       "\", \"num_variables\": 4294967296, "
                                                       "\"clauses\": []}")},
                 3,
                 "",
                 "num_variables 4294967296 is above 2147483647"},
        ExitCase{"bad_hyperparameters",
                 {"solve", reference("units_sparse_empty.cnf"), "--hyperparameters", "[1]"},
                 5,
                 "c error: " ZUN_PANIC_MESSAGE "\n",
                 ""},
        ExitCase{"crash", scripted("save1 crash"), 5, "c outcome: crashed\nc signal: 11", ""},
        ExitCase{"plugin_error", scripted("error"), 5, "c error: scripted failure\n", ""},
        ExitCase{"fuel_exhausted", scripted("save1 exhaust", {"--fuel", "10"}), 0,
                 "c outcome: fuel_exhausted\nc saves: 1", ""},
        ExitCase{"timed_out", scripted("hang", {"--timeout", "0.2"}), 0, "c outcome: timed_out\n",
                 ""},
        ExitCase{"other_abi",
                 {"solve", reference("units_sparse_empty.cnf"), "--plugin", SCRIPTED_PLUGIN_ABI2},
                 4,
                 "",
                 "built for ABI version 2"},
        ExitCase{"no_subcommand", {}, 2, "", "A subcommand is required"},
        ExitCase{"file_and_generator",
                 {"solve", "x.cnf", "--variables", "3", "--clauses-per-thousand", "3"},
                 2,
                 "",
                 "not both"},
        ExitCase{
            "portfolio_of_a_generated_instance",
            {"solve", "--variables", "30", "--clauses-per-thousand", "3000", "--portfolio", "2"},
            2,
            "",
            "--portfolio solves a DIMACS file"},
        ExitCase{"portfolio_of_none", {"solve", "x.cnf", "--portfolio", "0"}, 2, "", "at least 1"},
        ExitCase{"portfolio_solved_names_the_winner",
                 {"solve", reference("units_sparse_empty.cnf"), "--portfolio", "3"},
                 10,
                 "c portfolio: 3 workers on seeds",
                 ""},
        ExitCase{"bad_fuel",
                 {"solve", "x.cnf", "--fuel", "-1"},
                 2,
                 "",
                 "--fuel '-1' is not a non-negative decimal integer"},
        ExitCase{"bad_seed",
                 {"solve", "--seed", "0x1", "--variables", "3", "--clauses-per-thousand", "3"},
                 3,
                 "",
                 "--seed '0x1': a seed is 64 hexadecimal digits or a decimal integer"},
        ExitCase{"zero_variables",
                 {"generate", "--seed", "1", "--variables", "0", "--clauses-per-thousand", "3"},
                 3,
                 "",
                 "--variables 0 is out of range: the generator takes 1 to 2147483646"},
        ExitCase{
            "empty_range",
            {"generate", "--seed", "1", "--variables", "2147483647", "--clauses-per-thousand", "3"},
            3,
            "",
            "--variables 2147483647 is out of range"},
        ExitCase{"too_many_clauses",
                 {"solve", "--variables", "2147483646", "--clauses-per-thousand", "4294967295"},
                 3,
                 "",
                 "give 9223372026117358 clauses"},
        ExitCase{
            "density_above_u32",
            {"generate", "--seed", "1", "--variables", "5", "--clauses-per-thousand", "4294967296"},
            3,
            "",
            "--clauses-per-thousand '4294967296' is too large: at most 4294967295"},
        ExitCase{"help", {"help"}, 0, "No help information available.\n", ""},
        ExitCase{"subcommand_help", {"generate", "--help"}, 0, "Exit codes:", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// A positive number is a variable set to true, a negative one a variable set to false, and the 0
// ends the list. The newline in front of the s line proves that it starts a line of its own.
TEST(Solve, SatCompetitionValuesListEveryVariableOnce) {
  const ZunRun result = run_zun({"solve", reference("units_sparse_empty.cnf")});
  ASSERT_EQ(result.code, 10);
  EXPECT_NE(result.out.find("\ns SATISFIABLE\nv 1 -2 -3 0\n"), std::string::npos) << result.out;
  // Just the labels are looked for, since times and memory differ between machines.
  for (const char* line : {"c fuel used: ", "c signature: ", "c memory: current ", "c wall time: "})
    EXPECT_NE(result.out.find(line), std::string::npos) << line;
}

TEST(Solve, LongValueLinesAreWrapped) {
  // 200 variables at 1000 per thousand make 200 clauses, an easy formula whose solution is still
  // far too long for one line.
  const ZunRun result = run_zun({"solve", "--variables", "200", "--clauses-per-thousand", "1000"});
  ASSERT_EQ(result.code, 10) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::vector<int> values;
  while (std::getline(lines, line)) {
    // rfind with position 0 looks at the start of the line alone, so it asks whether the line
    // begins with v without searching the rest.
    if (line.rfind("v", 0) != 0)
      continue;
    // getline has already removed the newline, so the limit of 80 characters does not count it.
    EXPECT_LE(line.size(), 80u);
    std::istringstream words(line.substr(1));
    int value = 0;
    while (words >> value)
      values.push_back(value);
  }
  // One number for each of the 200 variables and the closing 0. It is an ASSERT because the loop
  // below indexes the vector up to 199.
  ASSERT_EQ(values.size(), 201u);
  // Variable v must stand at index v - 1, in rising order across the wrapped lines; abs drops the
  // sign that carries its truth value.
  for (int v = 1; v <= 200; ++v)
    EXPECT_EQ(std::abs(values[v - 1]), v);
  // Together with the checks above, this shows that 0 appears once, after the last line's values,
  // and not at the end of each wrapped line.
  EXPECT_EQ(values.back(), 0);
}

TEST(Solve, JsonReportOfAReferenceRun) {
  // Reference run gen-sparse-100: seed zero, n = 100, 4000 per thousand, solved in two saves.
  const ZunRun result = run_zun(
      {"solve", "--seed", "0", "--variables", "100", "--clauses-per-thousand", "4000", "--json"});
  ASSERT_EQ(result.code, 10) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["outcome"], "solved");
  EXPECT_EQ(json["saves"], 2);
  // 100 variables * 4000 / 1000 = 400 clauses.
  EXPECT_EQ(json["num_clauses"], 400);
  const std::string solution = json["solution"];
  // The solution is a string with one digit for each variable, 1 for true and 0 for false, unlike
  // the signed numbers of the v lines.
  EXPECT_EQ(solution.size(), 100u);
  EXPECT_EQ(solution.find_first_not_of("01"), std::string::npos);
  for (const char* key : {"fuel_used", "fuel_remaining", "signature", "wall_seconds"})
    EXPECT_TRUE(json[key].is_number()) << key;
  for (const char* key : {"current", "total", "max"})
    EXPECT_TRUE(json["memory"][key].is_number_integer()) << key;
  // The two counters must add up to the budget, so neither can be reported from a different moment
  // than the other.
  EXPECT_EQ(json["fuel_used"].get<std::int64_t>() + json["fuel_remaining"].get<std::int64_t>(),
            json["fuel_budget"].get<std::int64_t>());
  // The key is left out when there is no error, rather than set to null, so a reader may test for
  // its presence.
  EXPECT_FALSE(json.contains("error"));
}

// A crash must still give one parsable record on standard output, holding what was saved before
// it.
TEST(Solve, JsonReportOfACrash) {
  std::vector<std::string> args = scripted("save0 crash");
  args.push_back("--json");
  const ZunRun result = run_zun(args);
  ASSERT_EQ(result.code, 5);
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["outcome"], "crashed");
  EXPECT_EQ(json["signal"], 11);
  // The save made before the crash survives it: three variables, each false.
  EXPECT_EQ(json["solution"], "000");
  // After a crash the counters are unknown, and null says so, where a 0 would read as a measured
  // value.
  EXPECT_TRUE(json["fuel_used"].is_null());
  EXPECT_TRUE(json["memory"].is_null());
}

// The same seed and instance must give the same record, down to fuel, signature and memory
// counters. Any source of chance that is not drawn from the seed would show here.
TEST(Solve, TwoRunsAgree) {
  const std::vector<std::string> args{
      "solve", "--seed", "7", "--variables", "150", "--clauses-per-thousand", "4250", "--json"};
  auto first = nlohmann::json::parse(run_zun(args).out);
  auto second = nlohmann::json::parse(run_zun(args).out);
  for (auto* json : {&first, &second}) {
    // These four depend on the machine and its load, so they are removed from both records before
    // the comparison. A new field of that kind has to be added to this list.
    for (const char* timing : {"wall_seconds", "call_seconds", "cpu_seconds", "max_rss_bytes"})
      json->erase(timing);
  }
  EXPECT_EQ(first, second);
}

TEST(Solve, PluginCannotReadTheHostsStandardInput) {
  // The host's input is a file with text in it. With an empty input, a plug-in that did inherit
  // the descriptor would look the same as one that did not.
  const std::string path = write_temp("input.txt", "the host's input\n");
  const ZunRun result = run_zun(scripted("read-stdin"), path);
  EXPECT_EQ(result.code, 10) << result.out;
}

TEST(Solve, ReadsStandardInput) {
  // The unit clause makes variable 1 false, and the second clause then needs variable 2 to be
  // true. With just one solution, the v line can be compared in full.
  const std::string path = write_temp("stdin.cnf", "p cnf 2 2\n-1 0\n1 2 0\n");
  const ZunRun result = run_zun({"solve", "-"}, path);
  EXPECT_EQ(result.code, 10) << result.err;
  EXPECT_NE(result.out.find("v -1 2 0\n"), std::string::npos) << result.out;
}

// Compressed standard input is told apart by its first bytes, as a compressed file is.
TEST(Solve, ReadsCompressedStandardInput) {
  const std::string text = "p cnf 2 2\n-1 0\n1 2 0\n";
  // lzma_stream_buffer_bound gives the largest size that the encoded text can take, so the
  // one-call encoder below cannot run out of room.
  std::string xz(lzma_stream_buffer_bound(text.size()), '\0');
  // The encoder reads this as the position to start writing at and moves it past the last byte
  // written, so it must start at 0 and ends as the compressed size.
  std::size_t xz_size = 0;
  ASSERT_EQ(lzma_easy_buffer_encode(
                6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                text.size(), reinterpret_cast<std::uint8_t*>(xz.data()), &xz_size, xz.size()),
            LZMA_OK);
  // Cuts off the unused rest of the buffer, which would otherwise follow the stream as zero bytes.
  xz.resize(xz_size);
  const std::string gz_path = temp_path("stdin_gz");
  gzFile gz = gzopen(gz_path.c_str(), "wb");
  gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
  // gzclose writes out what is still buffered and the gzip trailer, so the file is not complete
  // before this call.
  gzclose(gz);
  for (const std::string& path : {write_temp("stdin_xz", xz), gz_path}) {
    const ZunRun result = run_zun({"solve", "-"}, path);
    EXPECT_EQ(result.code, 10) << result.err;
    EXPECT_NE(result.out.find("v -1 2 0\n"), std::string::npos) << result.out;
  }
}

TEST(Solve, PluginOutputBecomesComments) {
  // The plug-in's standard output must come back behind a c prefix, since a bare line between the
  // s and v lines would break the output format. Its diagnostics arrive on zun's standard error
  // without one.
  const ZunRun result = run_zun(scripted("print save1"));
  EXPECT_EQ(result.code, 10);
  EXPECT_NE(result.out.find("\nc plug-in output: hello from the plug-in\n"), std::string::npos);
  EXPECT_NE(result.err.find("a diagnostic\n"), std::string::npos);
}

TEST(Generate, WorkedExampleAsDimacsRecordsWhereItCameFrom) {
  const ZunRun result =
      run_zun({"generate", "--seed", "0", "--variables", "10", "--clauses-per-thousand", "4000"});
  ASSERT_EQ(result.code, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  // The short seed 0 is written out as the full 64 digits, so the line alone is enough to generate
  // the instance again.
  EXPECT_EQ(line, "c generated by zun: seed " + std::string(64, '0') +
                      " variables 10 clauses-per-thousand 4000");
  std::getline(lines, line);
  // 10 variables * 4000 / 1000 = 40 clauses.
  EXPECT_EQ(line, "p cnf 10 40");
  std::vector<std::string> clauses;
  while (std::getline(lines, line))
    clauses.push_back(line);
  // Guards the indexes below, the last of which is 39. The two header lines were read before the
  // loop, so clauses[0] is the first clause.
  ASSERT_EQ(clauses.size(), 40u);
  EXPECT_EQ(clauses[0], "-2 8 9 0");
  // The generator may draw the same literal twice, and the output keeps both. A writer that tidied
  // clauses would change the instance.
  EXPECT_EQ(clauses[1], "-10 -10 -9 0");
  EXPECT_EQ(clauses[2], "3 -10 -2 0");
  EXPECT_EQ(clauses[3], "7 9 4 0");
  EXPECT_EQ(clauses[39], "-1 -4 2 0");
}

TEST(Generate, WorkedExampleAsJson) {
  // All 64 digits are given and differ byte by byte, so a seed that was reversed or cut short
  // would not come back the same.
  const std::string seed = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const ZunRun result = run_zun({"generate", "--seed", seed, "--variables", "3",
                                 "--clauses-per-thousand", "5000", "--format", "json"});
  ASSERT_EQ(result.code, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["seed"], seed);
  EXPECT_EQ(json["num_variables"], 3);
  // 3 variables * 5000 / 1000 = 15 clauses. In this form a clause is an array of three literals
  // without the closing 0 of DIMACS.
  ASSERT_EQ(json["clauses"].size(), 15u);
  EXPECT_EQ(json["clauses"][0], nlohmann::json({2, 1, 2}));
  EXPECT_EQ(json["clauses"][2], nlohmann::json({2, -2, 1}));
  EXPECT_EQ(json["clauses"][14], nlohmann::json({-2, -3, -3}));
}

TEST(Generate, FileRoundTripSolvesLikeTheGeneratedForm) {
  const std::string path = temp_path("round_trip.cnf");
  // Removed first, so that a file left by an earlier run cannot stand in for one that was not
  // written.
  fs::remove(path);
  // Shared by both commands, so the generated file and the directly solved instance cannot drift
  // apart.
  const std::vector<std::string> difficulty{
      "--seed", "3", "--variables", "120", "--clauses-per-thousand", "4300"};
  std::vector<std::string> generate{"generate", "-o", path};
  generate.insert(generate.end(), difficulty.begin(), difficulty.end());
  ASSERT_EQ(run_zun(generate).code, 0);
  std::vector<std::string> solve_generated{"solve", "--json"};
  solve_generated.insert(solve_generated.end(), difficulty.begin(), difficulty.end());
  auto from_generator = nlohmann::json::parse(run_zun(solve_generated).out);
  // The seed is given again so that the solver starts from the same one in both runs.
  auto from_file = nlohmann::json::parse(run_zun({"solve", path, "--seed", "3", "--json"}).out);
  // Equal fuel and signature say more than an equal solution: the solver took the same steps on
  // both forms. Fields tied to the clock are left out.
  for (const char* key : {"outcome", "saves", "solution", "fuel_used", "signature", "memory"})
    EXPECT_EQ(from_generator[key], from_file[key]) << key;
}

// Compares the command's output with the model's own generator, called in this process, on 300 *
// 4250 / 1000 = 1275 clauses.
TEST(Generate, JsonIsTheChallengeTextFormOfTheModel) {
  const zun::satisfiability::Difficulty difficulty{300, 4250};
  const ZunRun result = run_zun({"generate", "--seed", "99", "--variables", "300",
                                 "--clauses-per-thousand", "4250", "--format", "json"});
  ASSERT_EQ(result.code, 0) << result.err;
  const auto read = zun::satisfiability::read_challenge(result.out);
  // Must stop the test on a read error, because the lines below dereference read.value.
  ASSERT_TRUE(read) << read.error;
  zun::satisfiability::Seed seed{};
  // A decimal seed fills the array from its first byte; 99 fits in one, and the rest stay zero
  // from the initializer.
  seed[0] = 99;
  const auto expected = zun::satisfiability::Challenge::generate_instance(seed, difficulty);
  EXPECT_EQ(read.value->seed, expected.seed);
  EXPECT_EQ(read.value->num_variables, expected.num_variables);
  EXPECT_EQ(read.value->clauses, expected.clauses);
}

TEST(Generate, JsonChallengeFileSolvesWithItsOwnSeed) {
  const std::string path = temp_path("challenge.json");
  const std::vector<std::string> difficulty{
      "--seed", "5", "--variables", "90", "--clauses-per-thousand", "4000"};
  std::vector<std::string> generate{"generate", "--format", "json", "-o", path};
  generate.insert(generate.end(), difficulty.begin(), difficulty.end());
  ASSERT_EQ(run_zun(generate).code, 0);
  std::vector<std::string> solve_generated{"solve", "--json"};
  solve_generated.insert(solve_generated.end(), difficulty.begin(), difficulty.end());
  const auto from_generator = nlohmann::json::parse(run_zun(solve_generated).out);
  // No --seed here, unlike the DIMACS round trip: the JSON form carries the seed that the solver
  // is to use.
  const auto from_file = nlohmann::json::parse(run_zun({"solve", path, "--json"}).out);
  for (const char* key : {"outcome", "saves", "solution", "fuel_used", "signature", "memory"})
    EXPECT_EQ(from_generator[key], from_file[key]) << key;
  // The option is refused even though 5 is the very seed in the file, so the rule does not depend
  // on the two values agreeing.
  const ZunRun seeded = run_zun({"solve", path, "--seed", "5"});
  EXPECT_EQ(seeded.code, 2);
  EXPECT_NE(seeded.err.find("is a JSON challenge with its own seed"), std::string::npos);
}

TEST(Generate, FailedWriteLeavesAnExistingFileAlone) {
  const std::string path = temp_path("kept.cnf");
  std::ofstream(path) << "p cnf 1 0\n";
  // A file size limit makes the write fail part way (EFBIG, with SIGXFSZ ignored), whoever runs
  // the test; zun inherits both.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // The instance has 4000 clauses, and a clause line takes at least 8 bytes, as in "1 1 1 0" and
  // its newline. The output is therefore at least 32000 bytes and must hit this limit. Lowering
  // the soft limit alone lets the process raise it again afterwards.
  small.rlim_cur = 4096;
  // By default SIGXFSZ would end zun before it could report the error. An ignored signal stays
  // ignored across exec, so setting it here is enough.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const ZunRun result = run_zun({"generate", "--seed", "1", "--variables", "1000",
                                 "--clauses-per-thousand", "4000", "-o", path});
  // Both settings belong to the whole test process, so they are put back before the checks, where
  // a failure could otherwise leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result.code, 6);
  EXPECT_NE(result.err.find("zun: cannot write " + path + ": File too large"), std::string::npos)
      << result.err;
  // The old content must be untouched, which a writer that opened the target and truncated it
  // first could not achieve.
  EXPECT_EQ(slurp(path), "p cnf 1 0\n");
  // Looks for names made of the target's path, a dot and a suffix, which is what a temporary file
  // beside it would be called.
  for (const auto& entry : fs::directory_iterator(::testing::TempDir()))
    EXPECT_EQ(entry.path().string().find(path + "."), std::string::npos) << "left behind";
}

TEST(PluginLookup, InstalledLayoutAndNothingFound) {
  const fs::path root = fs::path(temp_path("installed"));
  // Needed before the copies below, since copy_file fails if its target is already there.
  fs::remove_all(root);
  fs::create_directories(root / "bin");
  // A copy in a folder of its own makes the lookup start from this place and not from the build
  // tree, where a plug-in could be found.
  fs::copy_file(ZUN_BINARY, root / "bin/zun");
  const std::string formula = reference("units_sparse_empty.cnf");

  // The third argument is the program to start, in place of the built zun.
  const ZunRun missing = run_zun({"solve", formula}, "/dev/null", (root / "bin/zun").string());
  EXPECT_EQ(missing.code, 4);
  EXPECT_NE(missing.err.find("no plug-in found (looked for " + (root / "zun-binary").string()),
            std::string::npos)
      << missing.err;

  fs::create_directories(root / "lib");
  // The plug-in in lib beside bin is the one thing that changes between the two runs, so the
  // second result must come from finding it there.
  fs::copy_file(VORANT_PLUGIN, root / "lib/libvorant.so");
  const ZunRun installed = run_zun({"solve", formula}, "/dev/null", (root / "bin/zun").string());
  EXPECT_EQ(installed.code, 10) << installed.err;
  EXPECT_NE(installed.out.find(", plug-in " + (root / "lib/libvorant.so").string() + " (sha256 "),
            std::string::npos);
  fs::remove_all(root);
}

// The c line of an exhausted run names the same fuel and signature as the counters above it.
TEST(SolveOutput, FuelExhaustionLineRepeatsTheCounters) {
  const ZunRun run = run_zun({"solve", "--seed", "1", "--variables", "100",
                              "--clauses-per-thousand", "4260", "--fuel", "100000"});
  ASSERT_EQ(run.code, 0) << run.err;
  // Returns the text between a label and the next space or newline: from "c signature: 42" and a
  // newline it gives "42". A missing label is recorded as a failure and gives an empty string,
  // because an ASSERT cannot be used in a function that returns a value.
  auto value_after = [&](const std::string& label) {
    const std::size_t at = run.out.find(label);
    EXPECT_NE(at, std::string::npos) << label << " in\n" << run.out;
    return at == std::string::npos
               ? std::string()
               : run.out.substr(at + label.size(), run.out.find_first_of(" \n", at + label.size()) -
                                                       at - label.size());
  };
  const std::string fuel = value_after("c fuel used: ");
  const std::string signature = value_after("c signature: ");
  EXPECT_NE(run.out.find("c unknown: fuel exhausted after " + fuel +
                         " of 100000 units, runtime signature " + signature + "\ns UNKNOWN\n"),
            std::string::npos)
      << run.out;
}

} // namespace

// -o naming a link, a FIFO or a device: the link is kept and its target written, the FIFO and
// the device are written in place and stay what they are (each node made in the test's folder).
TEST(Generate, OutputToNodesThatAreNoFile) {
  const fs::path folder = temp_path("nodes");
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The -o stands last so that run_to can append a path to it.
  const std::vector<std::string> generate{
      "generate", "--seed", "1", "--variables", "5", "--clauses-per-thousand", "3000", "-o"};
  auto run_to = [&](const fs::path& path) {
    std::vector<std::string> args = generate;
    args.push_back(path.string());
    return run_zun(args);
  };
  // Without the final -o the same command prints to standard output, which gives the text that
  // each node must receive.
  const std::string expected =
      run_zun(std::vector<std::string>(generate.begin(), generate.end() - 1)).out;

  std::ofstream(folder / "target") << "old\n";
  // The link's target is relative, so it is resolved from the link's folder and not from the
  // directory in which zun runs.
  fs::create_symlink("target", folder / "link");
  EXPECT_EQ(run_to(folder / "link").code, 0);
  EXPECT_TRUE(fs::is_symlink(folder / "link"));
  EXPECT_EQ(slurp((folder / "target").string()), expected);

  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::string from_fifo;
  // Opening a FIFO blocks until the other end is opened too, so reader and writer must run at the
  // same time. The thread is started first and reads until zun closes its end.
  std::thread reader([&] { from_fifo = slurp((folder / "fifo").string()); });
  EXPECT_EQ(run_to(folder / "fifo").code, 0);
  // from_fifo is written by the thread and may be read here only once join has returned.
  reader.join();
  EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
  EXPECT_EQ(from_fifo, expected);

  if (geteuid() == 0) { // a full device of the test's own: the write fails, the node stays
    // Making a device node needs root, hence the condition. Writing to this one fails with ENOSPC,
    // which is the "No space left on device" of the message.
    ASSERT_EQ(mknod((folder / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    const ZunRun full = run_to(folder / "full");
    EXPECT_EQ(full.code, 6);
    // Compared as a whole, so the message must be the single thing on standard error.
    EXPECT_EQ(full.err,
              "zun: cannot write " + (folder / "full").string() + ": No space left on device\n");
    EXPECT_TRUE(fs::is_character_file(folder / "full"));
  }
  fs::remove_all(folder);
}
