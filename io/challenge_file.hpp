// Challenge files as the commands take them: DIMACS, or the JSON form of the Challenge record,
// plain or compressed, told apart by their content.
#pragma once

#include <optional>
#include <string>

#include "challenges/satisfiability/challenge.hpp"
#include "io/text_stream.hpp"

namespace zun::host {

struct ChallengeRead {
  std::optional<satisfiability::Challenge> challenge;
  bool json = false; // read as the JSON form, which carries its own seed (DIMACS: seed all zero)
  std::string error; // "NAME: ..." or "NAME:LINE: ...", when absent
  bool out_of_memory = false; // absent for want of the host's memory, not for the file
};

// A file ("-" is standard input) whose first non-blank character is '{' is the JSON form (what
// `zun generate --format json` writes), read whole; anything else is DIMACS, read as it streams
// in. Either way num_variables must fit a 32-bit literal.
ChallengeRead read_challenge_file(const std::string& path, const InputLimits& limits = {});

} // namespace zun::host
