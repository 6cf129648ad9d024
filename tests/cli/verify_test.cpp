// zun verify on a small formula: every accepted form of the assignment, right and wrong, from a
// file, standard input and the argument itself, and the refusals of what is not an assignment.
#include <gtest/gtest.h>

#include "run_zun.hpp"

#include <fstream>

#include "challenges/satisfiability/text_forms.hpp"

namespace {

using zun::testing::run_zun;
using zun::testing::temp_path;
using zun::testing::ZunRun;

// (1 2) (-1 3) (-3 -4) (2 4): 1110 satisfies it; 1111 leaves clause 3 unsatisfied.
constexpr const char* formula = "c verify fixture\np cnf 4 4\n1 2 0\n-1 3 0\n-3 -4 0\n2 4 0\n";
// The same four clauses in the same order as the DIMACS text, so one set of expected verdicts
// serves both forms. Here the clauses carry no closing 0.
constexpr const char* challenge_json =
    R"({"seed": "0000000000000000000000000000000000000000000000000000000000000000",)"
    R"( "num_variables": 4, "clauses": [[1, 2], [-1, 3], [-3, -4], [2, 4]]})";

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the path reaches the child. A second call with the same name in one process replaces the file.
std::string write_temp(const std::string& name, const std::string& text) {
  const std::string path = temp_path(name);
  std::ofstream(path, std::ios::trunc) << text;
  return path;
}

// Takes one value per variable, variable 1 first, so {1, 1, 1, 0} is the assignment that the plain
// form writes as 1110. Going through write_solution ties these cases to the library's own encoding
// instead of a copied string.
std::string solution_text(std::vector<std::uint8_t> values) {
  return zun::satisfiability::write_solution({std::move(values)});
}

struct VerifyCase {
  // Used as the test's name and as the name of the solution file, so it must be unique and hold
  // only letters, digits and underscores.
  const char* label;
  std::string solution; // the file's content (or the argument itself, when inline)
  // The missing_file case sets this as well: it hands over a path as it stands, without a file
  // being written for it.
  bool inline_argument; // pass the text as the argument instead of a file
  bool json_challenge;  // the JSON Challenge record instead of DIMACS
  // 0 when every clause is satisfied, 1 when some clause is not, 3 when the input is refused
  // before a verdict.
  int code;
  // An empty string here or in err checks nothing, because find("") succeeds at position 0 in
  // every text.
  const char* out; // expected part of standard output
  const char* err; // expected part of standard error
};

class VerifyTest : public ::testing::TestWithParam<VerifyCase> {};

// Writes the challenge in the form the case asks for, passes the solution as a file or as the
// argument itself, and compares the exit code exactly but the output only by a part of it. The
// parts leave out the temporary paths, which differ from run to run.
TEST_P(VerifyTest, Verdict) {
  const VerifyCase& c = GetParam();
  const std::string challenge = c.json_challenge ? write_temp("challenge.json", challenge_json)
                                                 : write_temp("formula.cnf", formula);
  const std::string solution =
      c.inline_argument ? c.solution : write_temp(std::string(c.label) + ".sol", c.solution);
  const ZunRun run = run_zun({"verify", challenge, solution});
  EXPECT_EQ(run.code, c.code) << run.out << run.err;
  EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
}

const char* satisfied = "satisfies all 4 clauses of ";
const char* clause_3 = "leaves 1 of the 4 clauses of ";
// With 1111 both literals of clause 3 are false, while clauses 1, 2 and 4 each hold a true
// positive literal. Clauses are counted from 1.
const char* first_3 = "the first is clause 3: -3 -4 0\n";

// The partial cases show how a missing variable counts. "v -1 2 -3 0" leaves out 4, yet clauses 1
// and 4 hold through 2, clause 2 through -1 and clause 3 through -3. "v 1 3 0" leaves out 2 and 4:
// clause 3 has -3 false and -4 unassigned, clause 4 has both literals unassigned, so 2 of the 4
// fail.
INSTANTIATE_TEST_SUITE_P(
    Forms, VerifyTest,
    ::testing::Values(
        VerifyCase{"bits_right", "1110\n", false, false, 0, satisfied, ""},
        VerifyCase{"bits_wrong", "1111\n", false, false, 1, first_3, ""},
        VerifyCase{"bits_inline", "1110", true, false, 0, "(a string of '0'/'1') satisfies", ""},
        VerifyCase{"bits_inline_wrong", "1111", true, false, 1, clause_3, ""},
        VerifyCase{"solution_text_right", solution_text({1, 1, 1, 0}), false, false, 0,
                   "(Solution text) satisfies all 4", ""},
        VerifyCase{"solution_text_wrong", solution_text({0, 0, 0, 0}), false, false, 1,
                   "the first is clause 1: 1 2 0\n", ""},
        VerifyCase{"solution_text_json_challenge", solution_text({1, 1, 1, 0}), false, true, 0,
                   satisfied, ""},
        VerifyCase{"v_lines_right", "c a comment\ns SATISFIABLE\nv 1 2\nv 3 -4 0\n", false, false,
                   0, "(SAT competition output) satisfies", ""},
        VerifyCase{"v_lines_wrong", "s SATISFIABLE\nv 1 2 3 4 0\n", false, false, 1, first_3, ""},
        // A variable left out makes none of its literals true.
        VerifyCase{"v_lines_partial_right", "v -1 2 -3 0\n", false, false, 0,
                   "(1 variables unassigned)", ""},
        VerifyCase{"v_lines_partial_wrong", "v 1 3 0\n", false, false, 1,
                   "leaves 2 of the 4 clauses of", ""},
        VerifyCase{"solve_json_record", R"({"outcome": "solved", "solution": "1110"})", false,
                   false, 0, "(a JSON record holding a string of '0'/'1') satisfies", ""},
        VerifyCase{"solution_data_record",
                   R"({"solution": ")" + solution_text({1, 1, 1, 1}) + R"(", "saves": 2})", false,
                   false, 1, first_3, ""},
        // What is not an assignment of this challenge.
        VerifyCase{"bits_too_short", "111\n", false, false, 3, "", "3 values for 4 variables"},
        VerifyCase{"solution_text_other_size", solution_text({1, 1, 1}), false, false, 3, "",
                   "the solution has 3 variables, the challenge 4"},
        VerifyCase{"not_base64", "hello world\n", false, false, 3, "",
                   "not a solution: expected Solution text (Base64), a string of '0'/'1' or SAT "
                   "competition 'v' lines"},
        VerifyCase{"v_lines_without_zero", "v 1 2 3 -4\n", false, false, 3, "",
                   "the 'v' lines do not end with 0"},
        VerifyCase{"v_lines_above_range", "v 1 2 3 5 0\n", false, false, 3, "",
                   "line 1: literal 5 names a variable above the challenge's 4"},
        VerifyCase{"v_lines_both_signs", "v 1 -1 2 3 0\n", false, false, 3, "",
                   "line 1: variable 1 is given both true and false"},
        VerifyCase{"v_lines_after_zero", "v 1 2 0\nv 3 0\n", false, false, 3, "",
                   "line 2: literal 3 after the closing 0"},
        VerifyCase{"output_says_unknown", "c nothing found\ns UNKNOWN\n", false, false, 3, "",
                   "line 2: the output says 's UNKNOWN': there is no assignment to check"},
        VerifyCase{"stray_line", "v 1 2 3 -4 0\nx\n", false, false, 3, "",
                   "line 2: expected a 'c', 's' or 'v' line"},
        VerifyCase{"record_without_solution", R"({"outcome": "unsolved", "solution": null})", false,
                   false, 3, "", "\"solution\" is null: the run saved nothing"},
        VerifyCase{"empty_file", "\n", false, false, 3, "", "the solution is empty"},
        VerifyCase{"missing_file", "/nonexistent/solution.txt", true, false, 3, "",
                   "/nonexistent/solution.txt: cannot open"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Verify, ReadsTheSolutionFromStandardInput) {
  const std::string cnf = write_temp("stdin_formula.cnf", formula);
  // The literals 1 2 3 -4 are the satisfying assignment 1110. The file becomes the child's
  // standard input through run_zun's second parameter, and "-" tells verify to read it.
  const std::string input = write_temp("stdin_solution", "s SATISFIABLE\nv 1 2 3 -4 0\n");
  const ZunRun run = run_zun({"verify", cnf, "-"}, input);
  EXPECT_EQ(run.code, 0) << run.err;
  // The report has no path to name for this input, so it must say <stdin> in its place.
  EXPECT_NE(run.out.find("satisfied: <stdin>"), std::string::npos) << run.out;
}

TEST(Verify, RefusesBothFromStandardInputAndABadChallenge) {
  // One stream cannot supply both the challenge and the solution. This is refused with 2, a wrong
  // command line, where unreadable content gives 3.
  EXPECT_EQ(run_zun({"verify", "-", "-"}).code, 2);
  const std::string bad = write_temp("bad.cnf", "p cnf 2 1\n1 3 0\n");
  const ZunRun run = run_zun({"verify", bad, "11"});
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find("bad.cnf:2:"), std::string::npos) << run.err;
  // A refused challenge must leave standard output empty, so that a caller reading it finds no
  // verdict.
  EXPECT_EQ(run.out, "");
}

// What zun solve writes, zun verify accepts: the SAT competition output and the JSON line.
TEST(Verify, AcceptsWhatSolvePrints) {
  const std::string cnf = write_temp("solved.cnf", formula);
  // Runs the round trip once for the plain output and once for the JSON line. No assignment is
  // spelled out, so the test holds whichever satisfying one solve finds.
  for (const bool json : {false, true}) {
    std::vector<std::string> args{"solve", cnf};
    if (json)
      args.push_back("--json");
    const ZunRun solved = run_zun(args);
    // Stops unless solve reports a solution, since its output would otherwise hold no assignment
    // to verify.
    ASSERT_EQ(solved.code, 10) << solved.err;
    const std::string output = write_temp(json ? "solved.json" : "solved.txt", solved.out);
    const ZunRun run = run_zun({"verify", cnf, output});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
  }
}

} // namespace
