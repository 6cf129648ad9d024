// The one seed-derived function the algorithms share: four 64-bit hash keys from a seed.
#pragma once

#include <array>
#include <cstdint>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::algorithms {

using HashKeys = std::array<std::uint64_t, 4>;

// Key i is seed bytes 8i..8i+7 read big-endian, XORed with the i-th word of pi's expansion
// after its first 256 bits; a zero seed gives exactly those words.
HashKeys seeded_hasher(const satisfiability::Seed& seed);

} // namespace zun::algorithms
