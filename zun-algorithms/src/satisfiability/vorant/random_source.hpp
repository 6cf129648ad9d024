// The solver's one generator: xoshiro256++ seeded from a 64-bit value through a PCG32 (XSH-RR)
// expansion. Every draw is part of the solver's behaviour, so these are exact and inline.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

namespace zun::vorant {

// One xoshiro256++ step over four state words; shared with the instance generator.
inline std::uint64_t xoshiro256pp_next(std::uint64_t (&s)[4]) {
  const std::uint64_t result = std::rotl(s[0] + s[3], 23) + s[0];
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = std::rotl(s[3], 45);
  return result;
}

// The SplitMix64 fill used when a seed block comes out all zero.
inline void splitmix64_fill(std::uint64_t z, std::uint64_t (&s)[4]) {
  for (std::uint64_t& word : s) {
    z += 0x9E3779B97F4A7C15ULL;
    std::uint64_t t = z;
    t = (t ^ (t >> 30)) * 0xBF58476D1CE4E5B9ULL;
    t = (t ^ (t >> 27)) * 0x94D049BB133111EBULL;
    word = t ^ (t >> 31);
  }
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
