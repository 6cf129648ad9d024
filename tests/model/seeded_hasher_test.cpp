/*
 * Pins how a seed becomes four 64-bit keys: each key is eight seed bytes read big-endian and XORed
 * with a fixed word. A zero seed therefore yields the words themselves, and the other tests set
 * single bytes and look for the flipped bits.
 */
#include <gtest/gtest.h>

#include "seeded_hasher.hpp"

using zun::algorithms::HashKeys;
using zun::algorithms::seeded_hasher;
using zun::satisfiability::Seed;

namespace {
constexpr HashKeys pi_words = {0x452821e638d01377ULL, 0xbe5466cf34e90c6cULL, 0xc0ac29b7c97c50ddULL,
                               0x3f84d5b5b5470917ULL};
}

TEST(SeededHasher, ZeroSeedGivesThePiWords) {
  EXPECT_EQ(seeded_hasher(Seed{}), pi_words);
}

TEST(SeededHasher, ByteZeroIsTheMostSignificantByteOfTheFirstKey) {
  Seed seed{};
  seed[0] = 0x01;
  const HashKeys keys = seeded_hasher(seed);
  // The top byte is 0x45 ^ 0x01 = 0x44; the other seven bytes are unchanged.
  EXPECT_EQ(keys[0], 0x442821e638d01377ULL);
  EXPECT_EQ(keys[1], pi_words[1]);
  EXPECT_EQ(keys[2], pi_words[2]);
  EXPECT_EQ(keys[3], pi_words[3]);
}

TEST(SeededHasher, EachKeyReadsItsOwnEightBytesBigEndian) {
  Seed seed{};
  seed[15] = 0xff; // least significant byte of key 1
  seed[16] = 0x80; // most significant byte of key 2
  const HashKeys keys = seeded_hasher(seed);
  EXPECT_EQ(keys[0], pi_words[0]);
  EXPECT_EQ(keys[1], pi_words[1] ^ 0xffULL);
  EXPECT_EQ(keys[2], pi_words[2] ^ 0x8000000000000000ULL);
  EXPECT_EQ(keys[3], pi_words[3]);
}
