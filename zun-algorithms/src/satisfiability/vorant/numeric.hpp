// The numeric helpers both paths share: a double as a saturating count, clamps that send a
// not-a-number to their lower bound, and the literal codes the searches store.
#pragma once

#include <cstdint>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::vorant {

using satisfiability::Literal;

// A double as a count: truncated towards zero, 0 for a not-a-number, saturating at 2^64 - 1.
inline std::uint64_t truncate_to_count(double x) {
  if (!(x > 0.0))
    return 0;
  if (x >= 0x1.0p64)
    return UINT64_MAX;
  return static_cast<std::uint64_t>(x);
}

// The maximum with the lower bound first, so a not-a-number becomes the lower bound.
inline double at_least(double x, double lower) {
  return x > lower ? x : lower;
}
inline double at_most(double x, double upper) {
  return x < upper ? x : upper;
}
inline double clamp(double x, double lower, double upper) {
  return at_most(at_least(x, lower), upper);
}

// A literal as the searches store it: 2v for +(v + 1), 2v + 1 for -(v + 1), v the 0-based
// variable. The code of a literal is also the index of its occurrence list.
using LiteralCode = std::uint32_t;

// Without a branch: the signs of a formula's literals are as good as random.
inline LiteralCode literal_code(Literal lit) {
  const LiteralCode negative = static_cast<LiteralCode>(lit) >> 31;
  const LiteralCode magnitude = (static_cast<LiteralCode>(lit) ^ (0 - negative)) + negative;
  return 2 * (magnitude - 1) + negative;
}
inline std::uint32_t code_variable(LiteralCode code) {
  return code >> 1;
}
inline bool code_negative(LiteralCode code) {
  return (code & 1) != 0;
}
// Whether the literal is true under assignment (one byte a variable, 0 or 1). On the array, not
// a state, so a loop that writes bytes elsewhere need not reload the state's pointer.
inline bool code_true(const std::uint8_t* assignment, LiteralCode code) {
  return assignment[code_variable(code)] != static_cast<std::uint8_t>(code & 1);
}

} // namespace zun::vorant
