// zun speaks with one voice whatever goes wrong: one "zun..." line on standard error, the
// documented exit code, never an uncaught exception or a second line from the parser.
#include <gtest/gtest.h>

#include "run_zun.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using zun::testing::run_zun;
using zun::testing::ZunRun;

const std::string formula = std::string(REFERENCE_FILES) + "/units_sparse_empty.cnf";

// zun with the arguments under a shell that first runs setup (a redirection, a ulimit).
ZunRun run_zun_under(const std::string& setup, const std::vector<std::string>& args) {
  std::vector<std::string> shell{"-c", setup + "; exec \"$0\" \"$@\"", ZUN_BINARY};
  shell.insert(shell.end(), args.begin(), args.end());
  return run_zun(shell, "/dev/null", "/bin/sh");
}

bool one_line(const std::string& text) {
  return !text.empty() && std::count(text.begin(), text.end(), '\n') == 1 && text.back() == '\n';
}

struct RefusedLine {
  const char* label;
  std::vector<std::string> args;
  const char* says; // part of the one line
};

class RefusedCommandLine : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(RefusedCommandLine, IsOneLineInZunsVoicePointingToHelp) {
  const ZunRun run = run_zun(GetParam().args);
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(one_line(run.err)) << run.err;
  EXPECT_EQ(run.err.rfind("zun", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("--help\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// Every number option is decimal only: no sign, blank, hexadecimal or C-style form.
INSTANTIATE_TEST_SUITE_P(
    Parser, RefusedCommandLine,
    ::testing::Values(
        RefusedLine{"no_subcommand", {}, "zun: A subcommand is required"},
        RefusedLine{"unknown_subcommand", {"nosuch"}, "nosuch"},
        RefusedLine{"unknown_option", {"solve", "--bogus"}, "zun solve: "},
        RefusedLine{"line_feed_in_an_argument",
                    {"solve", "a", "b\ns UNSATISFIABLE"},
                    "b\\ns UNSATISFIABLE"},
        RefusedLine{"missing_value", {"solve", "--fuel"}, "zun solve: --fuel"},
        RefusedLine{"missing_required", {"bench"}, "zun bench: --seeds is required"},
        RefusedLine{"missing_positional", {"verify"}, "zun verify: "},
        RefusedLine{"format_not_listed",
                    {"generate", "--seed", "1", "--variables", "3", "--clauses-per-thousand", "3",
                     "--format", "xml"},
                    "zun generate: --format"},
        RefusedLine{"timeout_hex", {"solve", formula, "--timeout", "0x1"}, "--timeout '0x1'"},
        RefusedLine{"timeout_blank", {"solve", formula, "--timeout", " 1"}, "--timeout ' 1'"},
        RefusedLine{"timeout_sign", {"solve", formula, "--timeout", "+1"}, "--timeout '+1'"},
        RefusedLine{"timeout_infinite", {"solve", formula, "--timeout", "inf"}, "--timeout 'inf'"},
        RefusedLine{"timeout_zero", {"solve", formula, "--timeout", "0"}, "above 0"},
        RefusedLine{"fuel_exponent", {"solve", formula, "--fuel", "1e3"}, "--fuel '1e3'"},
        RefusedLine{"fuel_blank", {"solve", formula, "--fuel", "1 "}, "--fuel '1 '"},
        RefusedLine{"jobs_hex",
                    {"bench", "--seeds", "0", "--variables", "10", "--clauses-per-thousand", "3",
                     "--jobs", "0x2"},
                    "--jobs '0x2'"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(NumberOptions, DecimalFormsAreTaken) {
  for (const char* seconds : {"5", "2.5", "1e1", "0.25E+2", ".5"})
    EXPECT_EQ(run_zun({"solve", formula, "--timeout", seconds}).code, 10) << seconds;
}

// A 64-character seed is read as hex even when every character is a decimal digit; zun says so.
TEST(SeedText, SixtyFourDecimalDigitsAreHexWithAWarning) {
  const std::string digits = "1" + std::string(63, '0');
  const ZunRun run =
      run_zun({"solve", "--seed", digits, "--variables", "20", "--clauses-per-thousand", "3000"});
  EXPECT_EQ(run.code, 10) << run.err;
  EXPECT_NE(run.out.find("seed " + std::string("10") + std::string(62, '0')), std::string::npos)
      << run.out;
  EXPECT_TRUE(one_line(run.err)) << run.err;
  EXPECT_EQ(run.err.rfind("zun: warning: --seed " + digits + ": 64 digits are read as 64 hex", 0),
            0u)
      << run.err;
}

// Output that cannot be written is an error (6) of every command, with one line saying so.
TEST(UnwritableOutput, EveryCommandEndsWithSix) {
  const std::vector<std::vector<std::string>> commands = {
      {"help"},
      {"--help"},
      {"solve", "--help"},
      {"solve", formula},
      {"solve", formula, "--json"},
      {"generate", "--seed", "1", "--variables", "10", "--clauses-per-thousand", "4000"},
      {"verify", formula, "100"},
      {"bench", "--seeds", "0", "--variables", "10", "--clauses-per-thousand", "3000"}};
  for (const auto& args : commands) {
    const ZunRun run = run_zun_under("exec >/dev/full", args);
    EXPECT_EQ(run.code, 6) << args.front() << ": " << run.err;
    EXPECT_NE(run.err.find("zun: cannot write to standard output\n"), std::string::npos)
        << args.front() << ": " << run.err;
  }
}

// Under an address-space limit the host never ends in an uncaught exception: it finishes, or
// says in one line that memory ran out and ends with a documented code.
TEST(MemoryLimit, NoUncaughtExceptionAtAnyLimit) {
  skip_in_sanitizer_builds();
  const std::vector<std::string> solve = {
      "solve", "--variables", "1000000", "--clauses-per-thousand", "4200", "--fuel", "100000000"};
  for (const int megabytes : {100, 250, 300, 400, 2000}) {
    const ZunRun run = run_zun_under("ulimit -v " + std::to_string(megabytes * 1024), solve);
    SCOPED_TRACE(std::to_string(megabytes) + " MB: " + run.err);
    EXPECT_TRUE(run.code == 0 || run.code == 3 || run.code == 5 || run.code == 6) << run.code;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos);
    if (run.code == 0)
      EXPECT_NE(run.out.find("\ns UNKNOWN\n"), std::string::npos) << run.out;
    else if (run.code == 5) // the host had room; the plug-in's allocation failed, and says so
      EXPECT_NE(run.out.find("c outcome: out_of_memory\n"), std::string::npos) << run.out;
    else
      EXPECT_NE(run.err.find("zun: "), std::string::npos);
  }
}

// The other commands that build a large instance, under limits where they cannot: one line each,
// a documented code.
TEST(MemoryLimit, GenerateAndBenchSayItInOneLine) {
  skip_in_sanitizer_builds();
  const std::vector<std::vector<std::string>> commands = {
      {"generate", "--seed", "1", "--variables", "1000000", "--clauses-per-thousand", "4200", "-o",
       zun::testing::temp_path("limited.cnf")},
      {"bench", "--seeds", "0", "--variables", "1000000", "--clauses-per-thousand", "4200",
       "--fuel", "1000000", "--jobs", "1"}};
  for (const auto& args : commands)
    for (const int megabytes : {60, 150}) {
      const ZunRun run = run_zun_under("ulimit -v " + std::to_string(megabytes * 1024), args);
      SCOPED_TRACE(args.front() + " at " + std::to_string(megabytes) + " MB: " + run.err);
      EXPECT_TRUE(run.code == 0 || run.code == 3 || run.code == 6) << run.code;
      EXPECT_EQ(run.err.find("terminate called"), std::string::npos);
      if (run.code != 0) {
        EXPECT_TRUE(one_line(run.err));
        EXPECT_EQ(run.err.rfind("zun", 0), 0u);
      }
    }
  std::remove(zun::testing::temp_path("limited.cnf").c_str());
}

} // namespace
