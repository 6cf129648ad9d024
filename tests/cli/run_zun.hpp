// Runs the built zun as a child process, as a user would, and collects what it says.
#pragma once

#include <string>
#include <vector>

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

// Runs binary (zun by default) with the arguments, standard input from stdin_path.
ZunRun run_zun(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
               const std::string& binary = ZUN_BINARY);

} // namespace zun::testing
