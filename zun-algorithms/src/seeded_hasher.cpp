#include "seeded_hasher.hpp"

namespace zun::algorithms {

namespace {
// The four 64-bit words of pi's fractional hexadecimal expansion after its first 256 bits.
constexpr HashKeys pi_words = {0x452821e638d01377ULL, 0xbe5466cf34e90c6cULL, 0xc0ac29b7c97c50ddULL,
                               0x3f84d5b5b5470917ULL};
} // namespace

HashKeys seeded_hasher(const satisfiability::Seed& seed) {
  HashKeys keys{};
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b)
      word = (word << 8) | seed[8 * i + b];
    keys[i] = word ^ pi_words[i];
  }
  return keys;
}

} // namespace zun::algorithms
