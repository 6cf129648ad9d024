// The text forms of a challenge seed that users type.
#pragma once

#include <string>
#include <string_view>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"

namespace zun::host {

// A seed from its text: 64 hexadecimal digits (byte 0 first, either case), or a decimal integer
// k below 2^64, meaning bytes 0 to 7 hold k little-endian and bytes 8 to 31 are zero. A failure
// (bad input) saying why when the text is neither.
Result<satisfiability::Seed> parse_seed(std::string_view text);

// The 64 lower-case hexadecimal digits of a seed, byte 0 first.
std::string seed_hex(const satisfiability::Seed& seed);

} // namespace zun::host
