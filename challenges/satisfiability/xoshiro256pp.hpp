// The xoshiro256++ step and its SplitMix64 fallback fill, shared by the instance generator and
// the solver's random source so that both streams come from one definition.
#pragma once

#include <bit>
#include <cstdint>

namespace zun::satisfiability {

// One xoshiro256++ step over four state words: returns rotl(s0 + s3, 23) + s0, then advances
// the state (all arithmetic wraps).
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

// SplitMix64 started from z fills the four words; used when a seed block comes out all zero,
// which xoshiro256++ cannot leave. From z = 0 it gives 0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4,
// 0x06C45D188009454F, 0xF88BB8A8724C81EC.
inline void splitmix64_fill(std::uint64_t z, std::uint64_t (&s)[4]) {
  for (std::uint64_t& word : s) {
    z += 0x9E3779B97F4A7C15ULL;
    std::uint64_t t = z;
    t = (t ^ (t >> 30)) * 0xBF58476D1CE4E5B9ULL;
    t = (t ^ (t >> 27)) * 0x94D049BB133111EBULL;
    word = t ^ (t >> 31);
  }
}

} // namespace zun::satisfiability
