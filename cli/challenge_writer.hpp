// Writes a challenge as DIMACS CNF or as the JSON form of the Challenge record.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::cli {

// DIMACS, with a comment line recording the seed and difficulty the instance came from.
// False when a write fails.
bool write_dimacs(std::FILE* out, const satisfiability::Challenge& challenge,
                  const satisfiability::Difficulty& difficulty);

// {"seed": "<64 hex digits>", "num_variables": N, "clauses": [[...], ...]} and a line feed.
bool write_challenge_json(std::FILE* out, const satisfiability::Challenge& challenge);

// Runs write on standard output (path empty or "-") or on a temporary file beside path that is
// renamed over path only once every byte is written, so a failed write never leaves a truncated
// file or spoils an existing one. Returns an error message, empty on success.
std::string write_output(const std::string& path, const std::function<bool(std::FILE*)>& write);

} // namespace zun::cli
