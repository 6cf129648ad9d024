// Runs the built zun as a child process, as a user would, and collects what it says.
#pragma once

#include <map>
#include <string>
#include <vector>

// A sanitizer build reserves its shadow memory at start-up, beyond any address-space limit
// the tests under such a limit set.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZUN_SANITIZER_BUILD 1
#endif
#endif
#ifdef ZUN_SANITIZER_BUILD
#define skip_in_sanitizer_builds() GTEST_SKIP() << "sanitizer build: no room under the limit"
#else
#define skip_in_sanitizer_builds() static_cast<void>(0)
#endif

namespace zun::testing {

struct ZunRun {
  int code = -1;   // exit status, or 128 + the signal that ended it
  std::string out; // standard output
  std::string err; // standard error
};

// A path in the test's temporary folder that no other test process uses (ctest runs the cases
// side by side, each in a process of its own).
std::string temp_path(const std::string& name);

std::string slurp(const std::string& path);

// The run ended with code and said one line on standard error holding expected_part (nothing at
// all when expected_part is empty).
void expect_one_clear_line(const ZunRun& result, int code, const std::string& expected_part);

// Runs binary (zun by default) with the arguments, standard input from stdin_path.
ZunRun run_zun(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
               const std::string& binary = ZUN_BINARY);

// The cells of the summary table's row whose first cells are `start`, by their column heads
// (cells and heads are separated by two spaces or more). A test failure when there is none.
std::map<std::string, std::string> summary_cells(const std::string& table,
                                                 const std::vector<std::string>& start);

} // namespace zun::testing
