// The steps of Challenge::generate_instance, each on its own so it can be checked on its own.
#pragma once

#include <array>
#include <cstdint>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::satisfiability::generator {

// The variable range r: the low 32 bits of num_variables read as a signed 32-bit number b.
// Throws std::invalid_argument when the range 1..b would be empty, that is when b <= 0 or
// b = 2^31 - 1 (whose b + 1 wraps).
std::uint32_t variable_range(std::uint64_t num_variables);

// floor(num_variables * clauses_per_thousand_variables / 1000) in 64-bit floating point,
// multiplied first, saturating into 64 bits. Throws std::length_error when the 3 literals per
// clause overflow a signed 64-bit count or an array of that many 4-byte values.
std::uint64_t clause_count(const Difficulty& difficulty);

// Draws above 2^32 - 1 - ((2^32 - r) mod r) in their low 32 bits are rejected, so every
// variable of 1..r is equally likely.
constexpr std::uint32_t rejection_zone(std::uint32_t r) {
  const std::uint32_t t = (0u - r) % r; // (2^32 - r) mod r in 32-bit arithmetic
  return UINT32_MAX - t;
}

// The xoshiro256++ state of 32 bytes: four little-endian words, or the SplitMix64 fill from 0
// when all 32 bytes are zero.
void state_from_bytes(const std::array<std::uint8_t, 32>& bytes, std::uint64_t (&s)[4]);

// The generator's 32 bytes are the low bytes of the first 32 ChaCha12 words (key = seed,
// counter 0, nonce 0); the other 24 bits of each word are dropped.
void seed_state(const Seed& seed, std::uint64_t (&s)[4]);

// The literals of the instance, clause after clause, 3 to a clause: what generate_instance holds,
// for a caller that needs no more than the literals (zun generate writes them as they are).
FlatClauses::LiteralArray generate_literals(const Seed& seed, const Difficulty& difficulty);

// One variable of 1..r: the upper 32 bits of a word times r, kept when the low 32 bits of the
// product are inside the zone; rejected words are consumed.
template <class NextWord>
inline Literal draw_variable(NextWord& next_word, std::uint32_t r, std::uint32_t zone) {
  for (;;) {
    const std::uint64_t m = (next_word() >> 32) * std::uint64_t{r};
    if (static_cast<std::uint32_t>(m) <= zone)
      return static_cast<Literal>(1 + (m >> 32));
  }
}

} // namespace zun::satisfiability::generator
