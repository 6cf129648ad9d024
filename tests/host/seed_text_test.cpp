// The two text forms of a seed.
#include <gtest/gtest.h>

#include "io/seed_text.hpp"

namespace zun::host {
namespace {

// Bytes past the given ones stay zero, since the seed is value-initialised; head must not be
// longer than a seed, as the copy checks no bound.
satisfiability::Seed bytes(std::initializer_list<std::uint8_t> head) {
  satisfiability::Seed seed{};
  std::copy(head.begin(), head.end(), seed.begin());
  return seed;
}

TEST(ParseSeed, DecimalFillsBytesZeroToSevenLittleEndian) {
  // 258 is 2 + 1 * 256, so byte 0 is 2 and byte 1 is 1; leading zeros do not make "007" octal; the
  // last row is 2^64 - 1, the largest decimal taken.
  const std::pair<const char*, satisfiability::Seed> cases[] = {
      {"0", bytes({})},
      {"1", bytes({1})},
      {"258", bytes({2, 1})},
      {"007", bytes({7})},
      {"18446744073709551615", bytes({255, 255, 255, 255, 255, 255, 255, 255})},
  };
  for (const auto& [text, expected] : cases) {
    const Result<satisfiability::Seed> seed = parse_seed(text);
    // Stops the test here on a failure, before the seed is dereferenced below.
    ASSERT_TRUE(seed) << text << ": " << seed.failure().message;
    EXPECT_EQ(*seed, expected) << text;
  }
}

TEST(ParseSeed, SixtyFourHexDigitsAreTheBytesInOrder) {
  const Result<satisfiability::Seed> seed =
      parse_seed("000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F");
  ASSERT_TRUE(seed) << seed.failure().message;
  for (std::size_t i = 0; i < seed->size(); ++i)
    EXPECT_EQ((*seed)[i], i);
  // The input's last digits are upper case, yet the text comes back in lower case.
  EXPECT_EQ(seed_hex(*seed), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}

TEST(ParseSeed, RefusesAnythingElse) {
  // Length picks the message: the 63-digit row is refused as a decimal, the 64-character row
  // starting with z as hexadecimal.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty"},
      {"18446744073709551616", "below 2^64"},
      {"-1", "decimal integer"},
      {"+1", "decimal integer"},
      {"0x10", "decimal integer"},
      {"1 ", "decimal integer"},
      {"abc", "decimal integer"}, // short hex is not a seed form
      {"00102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "decimal integer"},
      {"z00102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "hexadecimal"},
  };
  for (const auto& [text, message] : cases) {
    const Result<satisfiability::Seed> seed = parse_seed(text);
    ASSERT_FALSE(seed) << text;
    EXPECT_NE(seed.failure().message.find(message), std::string::npos)
        << text << ": " << seed.failure().message;
    EXPECT_EQ(seed.failure().exit_status, exit_bad_input) << text;
  }
}

} // namespace
} // namespace zun::host
