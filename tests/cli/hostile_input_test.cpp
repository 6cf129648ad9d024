// zun given what a hostile or careless user gives it: endless devices, bombs, trailing bytes,
// names and messages holding result lines, formulas of 2^31 variables. Each ends in one clear
// line (or its sound result), under an address-space limit (prlimit) that a run holding the
// whole input would overstep; every node is made by the test in its own folder.
#include <gtest/gtest.h>

#include "run_zun.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "compressed.hpp"

namespace {

namespace fs = std::filesystem;
using zun::testing::run_zun;
using zun::testing::ZunRun;

// Satisfied by 1 -2 3: the first clause by 1, the second by 3. Cases that only vary how this text
// is packed therefore expect exit code 10.
constexpr const char* formula = "p cnf 3 2\n1 -2 0\n2 3 0\n";

// One row of the table below. arguments is a function, not a ready list, because the input can be
// made only once the test's folder exists. The label names both the test and that folder, so it
// must be unique and usable as either.
struct HostileCase {
  const char* label;
  // Makes the input in folder and gives zun's arguments.
  std::function<std::vector<std::string>(const fs::path& folder)> arguments;
  // In bytes, as text, since it is pasted behind --as= unchanged.
  const char* address_space; // prlimit --as
  int code;
  std::string err; // expected part of standard error ("" : nothing at all)
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostileCase. A failure then shows the label.
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.label;
}

// The unnamed stream is closed at the end of its statement, so the bytes are on disk when the path
// is returned. A std::string carries its own length, so NUL bytes are written like others.
fs::path write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::vector<std::string> solve(const fs::path& path, std::vector<std::string> more = {}) {
  std::vector<std::string> args{"solve", path.string()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The file is always called input, and expected messages such as "input:3:" begin with that name;
// renaming it means changing the table.
std::vector<std::string> solve_bytes(const fs::path& folder, const std::string& bytes) {
  return solve(write_file(folder / "input", bytes));
}

// Gives the matching lines as one string, each with its newline, so that a single comparison
// checks their text, number and order.
std::string lines_starting_with(const std::string& text, char first) {
  std::istringstream in(text);
  std::string found;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == first)
      found += line + "\n";
  return found;
}

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {
protected:
  void SetUp() override {
    // An aborted run can leave its folder behind, and a FIFO or link of the same name in it would
    // make the new one fail.
    folder_ = fs::path(zun::testing::temp_path(std::string("hostile_") + GetParam().label));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the link to /dev/zero
  // goes and the device stays.
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// Runs prlimit in place of zun, which sets the limit and then becomes zun. AddressSanitizer
// reserves terabytes of address space and could not start under such a limit, hence the skip.
TEST_P(HostileInputTest, EndsInOneClearLine) {
  skip_in_sanitizer_builds();
  const HostileCase& c = GetParam();
  // The order matters: prlimit reads its own options up to the program name, and what follows that
  // name goes to zun.
  std::vector<std::string> args{std::string("--as=") + c.address_space, ZUN_BINARY};
  const std::vector<std::string> given = c.arguments(folder_);
  args.insert(args.end(), given.begin(), given.end());
  zun::testing::expect_one_clear_line(run_zun(args, "/dev/null", "/usr/bin/prlimit"), c.code,
                                      c.err);
}

// 2147483647 is 2^31 - 1, the largest signed 32-bit integer. The text takes a few bytes, while the
// memory needed grows with the number it declares.
const std::string big_formula = "p cnf 2147483647 1\n1 0\n";

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileInputTest,
    ::testing::Values(HostileCase{"zero_device",
                                  [](const fs::path& folder) {
                                    const fs::path node = folder / "zero";
                                    if (geteuid() != 0 ||
                                        mknod(node.c_str(), S_IFCHR | 0444, makedev(1, 5)) != 0)
                                      fs::create_symlink("/dev/zero",
                                                         node); // read only, never written
                                    return solve(node);
                                  },
                                  "1000000000", 3, "zero:1: clause before the 'p cnf' header"},
                      HostileCase{"zeros_after_the_header",
                                  [](const fs::path& folder) {
                                    return solve_bytes(folder, "p cnf 1 1\n1 0\n" +
                                                                   std::string(3 << 20, '\0'));
                                  },
                                  "1000000000", 3,
                                  "input:3: a word of more than 1048576 bytes ('\\x00\\x00"},
                      HostileCase{"gzip_bomb",
                                  [](const fs::path& folder) { // 64 MiB of comment in some 64 kB
                                    // The small file unpacks to a third line of 67,108,864 x
                                    // characters behind its c. The limit of 1,048,576 bytes must
                                    // stop it during unpacking, even though a comment has no
                                    // effect on the formula.
                                    return solve_bytes(folder, zun::testing::gzip_bytes(
                                                                   "p cnf 1 1\n1 0\nc" +
                                                                   std::string(64 << 20, 'x')));
                                  },
                                  "1000000000", 3,
                                  "input:3: a comment line of more than 1048576 bytes"},
                      HostileCase{"text_beyond_the_limit",
                                  [](const fs::path& folder) {
                                    return solve(write_file(folder / "f.cnf", formula),
                                                 {"--max-input-bytes", "16"});
                                  },
                                  "1000000000", 3,
                                  "f.cnf:2: the text goes on past 16 bytes, the most "
                                  "--max-input-bytes allows"},
                      HostileCase{"gzip_then_garbage",
                                  [](const fs::path& folder) {
                                    // The gzip part alone is a complete, solvable formula. The
                                    // leftover bytes must still be an error and not be dropped,
                                    // since they may be a sign of a damaged file.
                                    return solve_bytes(folder, zun::testing::gzip_bytes(formula) +
                                                                   "garbage");
                                  },
                                  "1000000000", 3,
                                  "cannot read: trailing data after the gzip data"},
                      HostileCase{"gzip_then_xz",
                                  [](const fs::path& folder) {
                                    // What follows is a valid xz stream, yet it is refused like
                                    // garbage: a stream of another format does not continue the
                                    // text.
                                    return solve_bytes(folder, zun::testing::gzip_bytes(formula) +
                                                                   zun::testing::xz_bytes("c\n"));
                                  },
                                  "1000000000", 3,
                                  "cannot read: trailing data after the gzip data"},
                      HostileCase{"xz_then_garbage",
                                  [](const fs::path& folder) {
                                    return solve_bytes(folder, zun::testing::xz_bytes(formula) +
                                                                   "garbage!");
                                  },
                                  "1000000000", 3, "cannot read: trailing data after the xz data"},
                      HostileCase{"bzip2_then_garbage",
                                  [](const fs::path& folder) {
                                    return solve_bytes(folder, zun::testing::bzip2_bytes(formula) +
                                                                   "garbage");
                                  },
                                  "1000000000", 3,
                                  "cannot read: trailing data after the bzip2 data"},
                      HostileCase{"zstd_then_garbage",
                                  [](const fs::path& folder) {
                                    return solve_bytes(folder, zun::testing::zstd_bytes(formula) +
                                                                   "garbage");
                                  },
                                  "1000000000", 3,
                                  "cannot read: trailing data after the zstd data"},
                      HostileCase{"bzip2_and_zstd_streams",
                                  [](const fs::path& folder) {
                                    // Two streams of the same format are read as one text. The
                                    // header promises two clauses and the second is in the second
                                    // stream, so stopping after the first would leave the formula
                                    // incomplete.
                                    return solve_bytes(
                                        folder, zun::testing::bzip2_bytes("p cnf 3 2\n1 -2 0\n") +
                                                    zun::testing::bzip2_bytes("2 3 0\n"));
                                  },
                                  "1000000000", 10, ""},
                      HostileCase{
                          "minus_zero",
                          [](const fs::path& folder) {
                            // Read as a plain 0, the -0 would end the clause after 1 and leave "2
                            // 0" as a second clause, one more than the header declares.
                            return solve_bytes(folder, "p cnf 2 1\n1 -0 2 0\n");
                          },
                          "1000000000", 3,
                          "input:2: '-0' is not a literal: 0 ends a clause and takes no sign"},
                      HostileCase{"leading_zeros",
                                  [](const fs::path& folder) {
                                    // The word has 13 digits, more than 2147483647 has, but its
                                    // value is 1. A limit has to look at the value and not at the
                                    // length.
                                    return solve_bytes(folder, "p cnf 1 1\n0000000000001 0\n");
                                  },
                                  "1000000000", 10, ""},
                      HostileCase{"byte_order_mark_and_cr_line_ends",
                                  [](const fs::path& folder) {
                                    // The three bytes EF BB BF are the UTF-8 byte order mark, and
                                    // a lone carriage return ends each line. In the literal, the
                                    // escape \xbf stops at the p because p is no hexadecimal
                                    // digit.
                                    return solve_bytes(folder,
                                                       "\xef\xbb\xbfp cnf 3 2\r1 -2 0\r2 3 0\r");
                                  },
                                  "1000000000", 10, ""},
                      HostileCase{"byte_order_mark_before_a_json_challenge",
                                  [](const fs::path& folder) {
                                    // The mark and a space stand before the opening brace, inside
                                    // the gzip data. Telling JSON from DIMACS therefore has to
                                    // happen after unpacking and after skipping both.
                                    return solve_bytes(folder,
                                                       zun::testing::gzip_bytes(
                                                           "\xef\xbb\xbf {\"seed\": \"" +
                                                           std::string(64, '0') +
                                                           "\", \"num_variables\": 2, \"clauses\": "
                                                           "[[1, -2]]}"));
                                  },
                                  "1000000000", 10, ""},
                      HostileCase{"nul_in_a_word",
                                  [](const fs::path& folder) {
                                    // The explicit length is needed: built from the pointer alone,
                                    // the string would stop at the NUL and the bad word would be a
                                    // plain 1.
                                    return solve_bytes(folder,
                                                       std::string("p cnf 1 1\n1\0 0\n", 14));
                                  },
                                  "1000000000", 3, "input:2: '1\\x00' is not a literal"},
                      HostileCase{"a_directory",
                                  [](const fs::path& folder) { return solve(folder); },
                                  "1000000000", 3, "cannot read: Is a directory"},
                      HostileCase{"a_fifo",
                                  [](const fs::path& folder) {
                                    const fs::path fifo = folder / "fifo";
                                    mkfifo(fifo.c_str(), 0600);
                                    // Opening a FIFO for writing blocks until a reader opens it,
                                    // and zun starts only after this function has returned, so the
                                    // writing needs its own thread. The path is captured by copy
                                    // because the local one is gone by then. The bytes can be read
                                    // just once, so zun has to manage in a single pass.
                                    std::thread([fifo] {
                                      std::ofstream(fifo) << formula;
                                    }).detach();
                                    return solve(fifo);
                                  },
                                  "1000000000", 10, ""},
                      // 20 bytes naming 2^31 variables: refused before the run, naming what it
                      // would hold.
                      HostileCase{
                          "two_to_the_31_variables",
                          [](const fs::path& folder) { return solve_bytes(folder, big_formula); },
                          "3000000000", 6,
                          "zun: not enough memory: the run needs at least 8.6 GB (the host 2.1 GB, "
                          "the "
                          "worker 6.4 GB) and the address-space limit (ulimit -v) leaves"},
                      HostileCase{
                          "generated_two_to_the_31_variables",
                          [](const fs::path&) {
                            // No input file is involved here: the size comes from the options, at
                            // 2^31 - 2 variables and no clauses, and the refusal must be the same
                            // as for a file.
                            return std::vector<std::string>{"solve", "--variables", "2147483646",
                                                            "--clauses-per-thousand", "0"};
                          },
                          "3000000000", 6, "zun: not enough memory: the run needs at least 8.6 GB"},
                      HostileCase{"verify_two_to_the_31_variables",
                                  [](const fs::path& folder) {
                                    // Checking needs 2.1 GB, against 8.6 GB for a solve, so the
                                    // limit is lowered from 3 GB to 1 GB for it to be exceeded.
                                    return std::vector<std::string>{
                                        "verify",
                                        write_file(folder / "big.cnf", big_formula).string(),
                                        "v 1 0"};
                                  },
                                  "1000000000", 6,
                                  "zun: not enough memory: the check needs at least 2.1 GB"},
                      HostileCase{"verify_record_with_a_repeated_field",
                                  [](const fs::path& folder) {
                                    // The two values give different verdicts: 101 satisfies both
                                    // clauses, while 000 leaves "2 3 0" unsatisfied. Silently
                                    // taking the first or the last would decide the answer.
                                    return std::vector<std::string>{
                                        "verify", write_file(folder / "f.cnf", formula).string(),
                                        R"({"solution": "101", "solution": "000"})"};
                                  },
                                  "1000000000", 3,
                                  "the JSON record names the field \"solution\" twice"},
                      HostileCase{"verify_control_characters_in_a_word",
                                  [](const fs::path& folder) {
                                    // The word holds the terminal sequence that clears the screen.
                                    // The message must show its escape character as the four
                                    // visible characters \x1b.
                                    return std::vector<std::string>{
                                        "verify", write_file(folder / "f.cnf", formula).string(),
                                        write_file(folder / "v.txt", "v 1\x1b[2J 0\n").string()};
                                  },
                                  "1000000000", 3, "v.txt: line 1: '1\\x1b[2J' is not a literal"},
                      HostileCase{"verify_competition_text_as_the_argument",
                                  [](const fs::path& folder) {
                                    // The last argument is the solver output itself, not the name
                                    // of a file holding it. Exit code 0 means the assignment was
                                    // checked and holds.
                                    return std::vector<std::string>{
                                        "verify", write_file(folder / "f.cnf", formula).string(),
                                        "s SATISFIABLE\nv 1 -2 3 0\n"};
                                  },
                                  "1000000000", 0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// A file name or a plug-in message holding result lines or terminal escapes: standard output
// keeps exactly one s line, v lines only for a solved run, and no escape character.
TEST(HostileInput, OutsideTextCannotAddResultLines) {
  const fs::path folder = zun::testing::temp_path("injection");
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Printed raw in a comment line, this name would begin new lines with a false s and v result and
  // clear the terminal. The final c would turn the rest of that line into a comment.
  const fs::path named = write_file(folder / "inj\ns UNSATISFIABLE\nv 1 0\n\x1b[2Jc", formula);
  // The expected lines are complete strings, so an added line fails as much as a missing one; an
  // empty v_lines means there may be none.
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* s_lines;
    const char* v_lines;
  };
  const Case cases[] = {
      {"file name", {"solve", named.string()}, "s SATISFIABLE\n", "v 1 -2 3 0\n"},
      {"plug-in output and error",
       {"solve", named.string(), "--plugin", SCRIPTED_PLUGIN, "--hyperparameters", "inject"},
       "s UNKNOWN\n",
       ""},
  };
  for (const Case& c : cases) {
    const ZunRun result = run_zun(c.args);
    EXPECT_EQ(lines_starting_with(result.out, 's'), c.s_lines) << c.label << "\n" << result.out;
    EXPECT_EQ(lines_starting_with(result.out, 'v'), c.v_lines) << c.label << "\n" << result.out;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << c.label;
  }
  // The plug-in's texts are there, escaped.
  const ZunRun injected = run_zun(cases[1].args);
  EXPECT_NE(injected.out.find("c plug-in output: \\x1b[2J\n"), std::string::npos) << injected.out;
  // The plug-in's message contains newlines, a false SATISFIABLE and a sequence that sets the
  // window title. All of it must stay on the one c error line, with each newline shown as a
  // backslash and an n.
  EXPECT_NE(
      injected.out.find("c error: injected\\ns SATISFIABLE\\nv 1 2 3 0\\n\\x1b]0;title\\x07\n"),
      std::string::npos)
      << injected.out;
  fs::remove_all(folder);
}

} // namespace

namespace {

// A refused hyperparameter text: the plug-in's error stays as it is, and the reason it gave on
// its standard error goes into the record beside it.
TEST(HostileInput, RefusedTextKeepsThePanicAndAddsTheReason) {
  const fs::path path = zun::testing::temp_path("refused_text.cnf");
  write_file(path, formula);
  // [1] is valid JSON but not an object, so it gets as far as the plug-in, which then refuses it.
  const ZunRun result = run_zun({"solve", path.string(), "--json", "--hyperparameters", "[1]"});
  // Exit code 5 marks a failure in the plug-in, apart from unreadable input (3) and too little
  // memory (6).
  EXPECT_EQ(result.code, 5) << result.err;
  const auto record = nlohmann::json::parse(result.out);
  EXPECT_EQ(record["error"], "Panic occurred calling solve_challenge");
  // The plug-in's standard error is kept word for word, with its final newline, in a field of its
  // own.
  EXPECT_EQ(record["plugin_stderr"], "vorant: fault: hyperparameters: expected a JSON object\n");
  fs::remove(path);
}

} // namespace
