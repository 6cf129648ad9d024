// Shared test fixtures: the reference seeds, reference instance files and a recording callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "satisfiability/vorant/mod.hpp"

namespace zun::testing {

using satisfiability::Challenge;
using satisfiability::Seed;

// The reference runs' seeds: 32 zero bytes; bytes 00 01 .. 1f; 8 zero bytes then 24 bytes ff.
Seed zero_seed();
Seed counting_seed();
Seed tail_ff_seed();

// A DIMACS file of tests/data/reference (minimal reader for well-formed test data; throws on
// anything it does not understand).
Challenge load_reference_instance(const std::string& file_name, const Seed& seed);

// A save callback that keeps every solution it is given.
struct RecordingSave {
  std::vector<std::vector<std::uint8_t>> saves;
  vorant::MaybeError operator()(const satisfiability::Solution& solution) {
    saves.push_back(solution.variables);
    return std::nullopt;
  }
};

// An assignment as '0'/'1' characters, variable 1 first.
std::string bits(const std::vector<std::uint8_t>& assignment);

// True when every clause of the challenge has a true literal under the assignment.
bool satisfies(const Challenge& challenge, const std::vector<std::uint8_t>& assignment);

} // namespace zun::testing
