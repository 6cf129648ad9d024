// The instance generator as the host offers it: which difficulties it takes, with the messages
// that say why one is refused, and the generation itself with its faults as failures. The zun
// command and the host library (for the language bindings) both come here.
#pragma once

#include <cstdint>
#include <string_view>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"

namespace zun::host {

// The generator draws variables from the low 32 bits of the count taken as a signed number, and
// 2^31 - 1 leaves its range empty; a literal cannot name a variable beyond that anyway.
inline constexpr std::uint64_t max_generated_variables = 2147483646;

// What the caller calls the two numbers in its messages ("--variables" for the command).
struct DifficultyNames {
  std::string_view variables;
  std::string_view clauses_per_thousand;
};

// floor(num_variables * clauses_per_thousand / 1000), in 64-bit floating point as the generator
// counts, saturating at 0 and at the largest unsigned 64-bit value.
std::uint64_t generated_clause_count(const satisfiability::Difficulty& difficulty);

// The difficulty of variables at clauses_per_thousand when the generator takes it: a failure
// (bad input) for a variable count outside 1..max_generated_variables or a density above 2^32 - 1.
Result<satisfiability::Difficulty> generator_difficulty(std::uint64_t variables,
                                                        std::uint64_t clauses_per_thousand,
                                                        const DifficultyNames& names);

// A failure (bad input) when the instance of difficulty cannot be held: a clause count whose
// storage overflows, or more memory than this machine has.
Result<void> check_instance_fits(const satisfiability::Difficulty& difficulty);

// The generated instance of a difficulty that passed both checks; a failure (bad input) when
// the generator throws (a refused allocation above all) rather than ending the process.
Result<satisfiability::Challenge> generate_challenge(const satisfiability::Seed& seed,
                                                     const satisfiability::Difficulty& difficulty);

} // namespace zun::host
