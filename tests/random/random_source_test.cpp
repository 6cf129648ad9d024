/*
 * Pins the random stream bit for bit: how a seed becomes a state, which words follow, and how
 * bounded indices, fractions and yes-or-no draws are derived from a word. Several tests copy a
 * source before a draw, recompute the result from the copy's raw word and then compare the two
 * states, which also shows how many words the call consumed. Others build a state whose next word
 * is chosen, to hit exact boundaries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "challenges/satisfiability/challenge.hpp"
#include "satisfiability/vorant/random_source.hpp"

namespace zun::vorant {
namespace {

using satisfiability::Seed;

bool same_state(const RandomSource& a, const RandomSource& b) {
  return a.s[0] == b.s[0] && a.s[1] == b.s[1] && a.s[2] == b.s[2] && a.s[3] == b.s[3];
}

// A state whose next word is rotl(s3, 23): with s0 = 0 the output is rotl(0 + s3, 23) + 0.
RandomSource next_word_is(std::uint64_t word) {
  // The 1 keeps the state from being all zero when word is 0; an all-zero state would step to
  // itself, and comparing states could no longer show whether a word was drawn.
  return RandomSource{{0, 1, 0, std::rotr(word, 23)}};
}

TEST(RandomSource, ReferenceStreams) {
  struct Case {
    std::uint64_t seed_value;
    std::uint64_t words[3];
  };
  const Case cases[] = {
      {0x0000000000000000, {0x7283e4c96896188c, 0x706b7f2de031bf37, 0xfad96ea1180d0e12}},
      {0x0706050403020100, {0x8321290f69cc7ed0, 0xe00416ceb60b22de, 0xb840ff67f1743637}},
      {0xffffffffffffffff, {0x9d723db7acb98bc7, 0x1df89ce0e1d1dac5, 0xd7a658123ce6922f}},
  };
  for (const Case& c : cases) {
    RandomSource source = RandomSource::from_seed64(c.seed_value);
    for (std::uint64_t word : c.words)
      EXPECT_EQ(source.next_word(), word) << std::hex << "seed value " << c.seed_value;
  }
}

TEST(RandomSource, SeedValueIsTheFirstEightBytesLittleEndian) {
  Seed counting{};
  for (std::size_t i = 0; i < counting.size(); ++i)
    counting[i] = static_cast<std::uint8_t>(i);
  // Byte 0 is the lowest and byte 7 the highest; the opposite order would give 0x0001020304050607.
  EXPECT_EQ(challenge_seed64(counting), 0x0706050403020100u);
  EXPECT_EQ(challenge_seed64(Seed{}), 0u);

  // Seeds that differ only in bytes 8 to 31 give the same stream.
  Seed tail_ff{};
  for (std::size_t i = 8; i < tail_ff.size(); ++i)
    tail_ff[i] = 0xff;
  EXPECT_EQ(challenge_seed64(tail_ff), 0u);
  RandomSource a = RandomSource::from_seed64(challenge_seed64(Seed{}));
  RandomSource b = RandomSource::from_seed64(challenge_seed64(tail_ff));
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(a.next_word(), b.next_word()) << "word " << i;
}

TEST(RandomSource, SplitMix64FallbackState) {
  std::uint64_t s[4];
  splitmix64_fill(0, s);
  EXPECT_EQ(s[0], 0xE220A8397B1DCDAFu);
  EXPECT_EQ(s[1], 0x6E789E6AA1B965F4u);
  EXPECT_EQ(s[2], 0x06C45D188009454Fu);
  EXPECT_EQ(s[3], 0xF88BB8A8724C81ECu);
}

// The PCG32 expansion of 0 is not all zero, so seed value 0 keeps its own state.
TEST(RandomSource, SeedValueZeroDoesNotTakeTheFallback) {
  const RandomSource source = RandomSource::from_seed64(0);
  RandomSource fallback{};
  splitmix64_fill(0, fallback.s);
  EXPECT_FALSE(same_state(source, fallback));
  EXPECT_FALSE(source.s[0] == 0 && source.s[1] == 0 && source.s[2] == 0 && source.s[3] == 0);
}

TEST(RandomSource, BelowIsThePlainRemainder) {
  // At 2^63 + 1 a generator that rejected biased words would redraw almost half the time, so the
  // check for one word per call would soon fail there.
  const std::uint64_t bounds[] = {1, 2, 3, 7, 1000, 1ULL << 32, (1ULL << 63) + 1, UINT64_MAX};
  RandomSource source = RandomSource::from_seed64(0x0706050403020100);
  for (std::uint64_t m : bounds)
    for (int i = 0; i < 50; ++i) {
      RandomSource copy = source;
      EXPECT_EQ(source.below(m), copy.next_word() % m) << "m = " << m;
      ASSERT_TRUE(same_state(source, copy)); // exactly one word per call
    }
  // The full word counts, not its upper half: a word below the bound is its own index.
  RandomSource small = next_word_is(5);
  // 5 % 2^40 is 5, whereas a multiply-and-shift reduction, (5 * 2^40) >> 64, would give 0.
  EXPECT_EQ(small.below(1ULL << 40), 5u);
}

TEST(RandomSource, BelowOneIsZeroAndStillDraws) {
  RandomSource source = RandomSource::from_seed64(0);
  RandomSource copy = source;
  // The result is known beforehand, yet skipping the draw would shift the later values of the
  // stream.
  EXPECT_EQ(source.below(1), 0u);
  copy.next_word();
  EXPECT_TRUE(same_state(source, copy));
}

TEST(RandomSource, UnitIsTheTop53Bits) {
  RandomSource all_ones = next_word_is(UINT64_MAX);
  const double top = all_ones.unit();
  // All ones shifted right by 11 is 2^53 - 1; divided by 2^53 that is the largest double below 1.
  EXPECT_EQ(top, 1.0 - 0x1.0p-53);
  EXPECT_LT(top, 1.0);

  RandomSource low_bits_only = next_word_is(0x7ff); // the 11 discarded bits
  EXPECT_EQ(low_bits_only.unit(), 0.0);
  RandomSource lowest_kept = next_word_is(0x800);
  EXPECT_EQ(lowest_kept.unit(), 0x1.0p-53);
  RandomSource half = next_word_is(1ULL << 63);
  EXPECT_EQ(half.unit(), 0.5);

  RandomSource source = RandomSource::from_seed64(0);
  for (int i = 0; i < 50; ++i) {
    RandomSource copy = source;
    // The divisor is 2^53, and a 53-bit integer converts and divides by it exactly, so the doubles
    // can be compared for equality.
    EXPECT_EQ(source.unit(), static_cast<double>(copy.next_word() >> 11) / 9007199254740992.0);
  }
}

TEST(RandomSource, ChanceDrawsExceptForCertainty) {
  // p = 1: true without drawing.
  RandomSource source = RandomSource::from_seed64(0);
  const RandomSource before = source;
  EXPECT_TRUE(source.chance(1.0));
  EXPECT_TRUE(same_state(source, before));

  // p = 0: false, one word consumed.
  RandomSource zero = next_word_is(0);
  RandomSource zero_after = zero;
  zero_after.next_word();
  // Word 0 is the tightest case for p = 0: 0 < 0 is false, while a <= comparison would return
  // true.
  EXPECT_FALSE(zero.chance(0.0));
  EXPECT_TRUE(same_state(zero, zero_after));

  // p = 0.5: true exactly when the word is below 2^63.
  struct Case {
    std::uint64_t word;
    bool result;
  };
  const Case halves[] = {{0, true}, {(1ULL << 63) - 1, true}, {1ULL << 63, false}};
  for (const Case& c : halves) {
    RandomSource half = next_word_is(c.word);
    EXPECT_EQ(half.chance(0.5), c.result) << std::hex << c.word;
  }
  for (int i = 0; i < 50; ++i) {
    RandomSource copy = source;
    EXPECT_EQ(source.chance(0.5), copy.next_word() < (1ULL << 63));
  }
}

TEST(RandomSource, ChanceThresholds) {
  struct Case {
    double p;
    std::uint64_t threshold;
  };
  // Thresholds are p * 2^64 computed on the double nearest p, hence 55340232221128656 for 0.003
  // where decimal arithmetic gives about 55340232221128654.8. For p = 1 the product 2^64 does not
  // fit in 64 bits and saturates.
  const Case cases[] = {
      {0.003, 55340232221128656u},
      {0.01, 184467440737095520u},
      {0.5, 1ULL << 63},
      {0.0, 0},
      {-0.25, 0}, // below the range saturates at 0
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::nextafter(1.0, 0.0), UINT64_MAX - 2047}, // 2^64 - 2^11
      {1.0, UINT64_MAX},
      {2.0, UINT64_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RandomSource::chance_threshold(c.p), c.threshold) << c.p;
  // The named constants must equal the computed thresholds, or code using them would draw
  // differently from chance().
  EXPECT_EQ(chance_threshold_0_003, RandomSource::chance_threshold(0.003));
  EXPECT_EQ(chance_threshold_0_01, RandomSource::chance_threshold(0.01));

  // A precomputed threshold draws like chance() with its probability.
  RandomSource a = RandomSource::from_seed64(42), b = a;
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(a.chance(0.01), b.chance_below(chance_threshold_0_01)) << "draw " << i;
  EXPECT_TRUE(same_state(a, b));
}

} // namespace
} // namespace zun::vorant
