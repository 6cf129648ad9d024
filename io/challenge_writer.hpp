// Writes a challenge as DIMACS CNF or as the JSON form of the Challenge record.
#pragma once

#include <cstdio>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::host {

// DIMACS, with a comment line recording the seed and difficulty the instance came from.
// False when a write fails.
bool write_dimacs(std::FILE* out, const satisfiability::Challenge& challenge,
                  const satisfiability::Difficulty& difficulty);

// DIMACS alone: the problem line and the clauses as read, no comment, no trailer.
bool write_plain_dimacs(std::FILE* out, const satisfiability::Challenge& challenge);

// {"seed": "<64 hex digits>", "num_variables": N, "clauses": [[...], ...]} and a line feed.
bool write_challenge_json(std::FILE* out, const satisfiability::Challenge& challenge);

} // namespace zun::host
