// The ChaCha core on its own: published ChaCha20 block vectors (the same block function with 10
// double rounds), the input layout with its 64-bit counter and nonce, and the keystream order.
#include <gtest/gtest.h>

#include <cstdint>

#include "challenges/satisfiability/chacha12.hpp"

namespace zun::satisfiability {
namespace {

Seed counting_key() {
  Seed key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(i);
  return key;
}

// RFC 8439, 2.3.2: key 00..1f, block count 1, nonce 00:00:00:09:00:00:00:4a:00:00:00:00. That
// layout has a 32-bit counter and a 96-bit nonce; its words 12 to 15 are set directly here.
TEST(ChaChaBlock, Rfc8439BlockVector) {
  ChaChaBlock input = chacha_input(counting_key(), 0, 0);
  input[12] = 0x00000001;
  input[13] = 0x09000000;
  input[14] = 0x4a000000;
  input[15] = 0x00000000;
  const ChaChaBlock expected{0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                             0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                             0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  EXPECT_EQ(chacha_block(input, 10), expected);
}

// RFC 8439, A.1 test vector 1: all-zero key, counter and nonce. Zero fills both layouts alike.
TEST(ChaChaBlock, Rfc8439ZeroKeyKeystream) {
  const ChaChaBlock expected{0xade0b876, 0x903df1a0, 0xe56a5d40, 0x28bd8653, 0xb819d2bd, 0x1aed8da0,
                             0xccef36a8, 0xc70d778b, 0x7c5941da, 0x8d485751, 0x3fe02477, 0x374ad8b8,
                             0xf4b8436a, 0x1ca11815, 0x69b687c3, 0x8665eeb2};
  EXPECT_EQ(chacha_block(chacha_input(Seed{}, 0, 0), 10), expected);
}

TEST(ChaChaBlock, InputLayout) {
  const ChaChaBlock input =
      chacha_input(counting_key(), 0x11223344'55667788ULL, 0x99aabbcc'ddeeff00ULL);
  const ChaChaBlock expected{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, // "expand 32-byte k"
                             0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                             0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                             0x55667788, 0x11223344, 0xddeeff00, 0x99aabbcc};
  EXPECT_EQ(input, expected);
}

// Zero double rounds leave only the final addition: twice the input.
TEST(ChaChaBlock, FinalAdditionWraps) {
  ChaChaBlock input{};
  input.fill(0x80000001);
  ChaChaBlock doubled{};
  doubled.fill(0x00000002);
  EXPECT_EQ(chacha_block(input, 0), doubled);
}

TEST(ChaCha12Stream, WordsFollowBlocksInCounterOrder) {
  ChaCha12Stream stream(counting_key(), 0x0123456789abcdefULL);
  for (std::uint64_t counter = 0; counter < 3; ++counter) {
    const ChaChaBlock block =
        chacha_block(chacha_input(counting_key(), counter, 0x0123456789abcdefULL), 6);
    for (std::size_t i = 0; i < block.size(); ++i)
      ASSERT_EQ(stream.next_word(), block[i]) << "block " << counter << " word " << i;
  }
}

} // namespace
} // namespace zun::satisfiability
