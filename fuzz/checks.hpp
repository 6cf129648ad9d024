// What each fuzz target checks on one input. A check returns "" when every property holds, else
// a description of the first one that failed; the libFuzzer targets abort on it, and
// tests/regression replays kept inputs through the same checks.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zun::fuzz {

using Bytes = std::span<const std::uint8_t>;

// The hyperparameter reader on any bytes: it never crashes, and it accepts exactly the texts that
// are one JSON object within 127 levels (JsonOracle); every other text is a fault.
std::string check_hyperparameter_text(Bytes input);

// entry_point (the plain zun_entry library) on a small formula and a hyperparameter text decoded
// from the input: the first save is all false, every later save satisfies the formula, a refused
// challenge or text saves nothing, and a second run gives the same saves and result.
std::string check_entry_point(Bytes input);

// The DIMACS reader on any bytes (plain, or through the file reader when they start like gzip):
// it never crashes, a parse error names the file and a line of the text, and a formula it accepts
// names only variables 1 to num_variables.
std::string check_dimacs(Bytes input);

} // namespace zun::fuzz
