// zun verify: does a saved assignment satisfy a challenge? Checked by the host's own witness
// check, which shares no code with any solver.
#pragma once

#include <string>

namespace zun::cli {

struct VerifyArguments {
  std::string challenge; // DIMACS (plain, gzip, xz) or JSON challenge file; "-" standard input
  std::string solution;  // a file, "-" for standard input, or the solution text itself
};

// 0 when every clause has a true literal, 1 when one has none (the first is named), 2 for a bad
// command line, 3 when the challenge or the solution cannot be read or do not fit together.
int verify_command(const VerifyArguments& arguments);

} // namespace zun::cli
