// Challenge files as the commands take them: DIMACS, or the JSON form of the Challenge record,
// plain or compressed, told apart by their content.
#pragma once

#include <string>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"
#include "io/text_stream.hpp"

namespace zun::host {

struct ChallengeRead {
  satisfiability::Challenge challenge;
  bool json = false; // read as the JSON form, which carries its own seed (DIMACS: seed all zero)
};

// A file ("-" is standard input) whose first non-blank character is '{' is the JSON form (what
// `zun generate --format json` writes), read whole; anything else is DIMACS, read as it streams
// in. Either way num_variables must fit a 32-bit literal. A failure says "NAME: ..." or
// "NAME:LINE: ...": bad input, or a system failure when the host had no memory for the formula.
Result<ChallengeRead> read_challenge_file(const std::string& path, const InputLimits& limits = {});

} // namespace zun::host
