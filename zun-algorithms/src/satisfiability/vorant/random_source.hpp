// The solver's one generator: xoshiro256++ seeded from a 64-bit value through a PCG32 (XSH-RR)
// expansion. Every draw is part of the solver's behaviour, so these are exact and inline.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "challenges/satisfiability/challenge.hpp"
#include "challenges/satisfiability/xoshiro256pp.hpp"

namespace zun::vorant {

// The xoshiro256++ step and the SplitMix64 fill are the instance generator's too.
using satisfiability::splitmix64_fill;
using satisfiability::xoshiro256pp_next;

// The value the solver seeds its generator with: seed bytes 0 to 7 as a little-endian word.
// Bytes 8 to 31 do not reach the generator.
inline std::uint64_t challenge_seed64(const satisfiability::Seed& seed) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | seed[static_cast<std::size_t>(i)];
  return value;
}

struct RandomSource {
  std::uint64_t s[4]; // xoshiro256++ state, never all zero

  static RandomSource from_seed64(std::uint64_t x) {
    std::uint32_t out[8];
    for (std::uint32_t& word : out) {
      x = x * 6364136223846793005ULL + 11634580027462260723ULL;
      const auto xorshifted = static_cast<std::uint32_t>(((x >> 18) ^ x) >> 27);
      const auto rot = static_cast<int>(x >> 59);
      word = std::rotr(xorshifted, rot);
    }
    RandomSource source{};
    bool all_zero = true;
    for (int j = 0; j < 4; ++j) {
      source.s[j] = out[2 * j] | (static_cast<std::uint64_t>(out[2 * j + 1]) << 32);
      all_zero = all_zero && source.s[j] == 0;
    }
    if (all_zero)
      splitmix64_fill(0, source.s);
    return source;
  }

  std::uint64_t next_word() { return xoshiro256pp_next(s); }

  // Plain remainder of a full word: no rejection, with the small bias that implies.
  std::uint64_t below(std::uint64_t m) {
    assert(m >= 1);
    return next_word() % m;
  }

  // Top 53 bits scaled into [0, 1 - 2^-53].
  double unit() { return static_cast<double>(next_word() >> 11) * 0x1.0p-53; }

  // The draw threshold of probability p: floor(p * 2^64), saturating; 2^64 - 1 means "always".
  static std::uint64_t chance_threshold(double p) {
    const double scaled = p * 0x1.0p64;
    if (!(scaled > 0.0))
      return 0;
    if (scaled >= 0x1.0p64)
      return UINT64_MAX;
    return static_cast<std::uint64_t>(scaled);
  }

  bool chance(double p) {
    if (p == 1.0)
      return true;
    return chance_below(chance_threshold(p));
  }

  // chance() with a precomputed threshold.
  bool chance_below(std::uint64_t threshold) {
    if (threshold == UINT64_MAX)
      return true;
    return next_word() < threshold;
  }
};

// The two fixed thresholds the solver uses: floor(0.003 * 2^64) and floor(0.01 * 2^64).
inline constexpr std::uint64_t chance_threshold_0_003 = 55340232221128656ULL;
inline constexpr std::uint64_t chance_threshold_0_01 = 184467440737095520ULL;

} // namespace zun::vorant
