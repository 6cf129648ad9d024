/*
 * Turns a key, counter and nonce into blocks of 16 keystream words. The input state is laid out
 * once, and each refill mixes a copy of it, restarts the read position and steps the counter for
 * the next block.
 */
#include "challenges/satisfiability/chacha12.hpp"

#include <bit>

namespace zun::satisfiability {

namespace {

// Each step reads a word the step before it wrote, so their order is fixed.
inline void quarter_round(ChaChaBlock& x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

} // namespace

ChaChaBlock chacha_input(const Seed& key, std::uint64_t counter, std::uint64_t nonce) {
  ChaChaBlock input{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  // Key bytes 01 02 03 04 become the word 0x04030201.
  for (std::size_t i = 0; i < 8; ++i)
    input[4 + i] = static_cast<std::uint32_t>(key[4 * i]) |
                   static_cast<std::uint32_t>(key[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(key[4 * i + 2]) << 16 |
                   static_cast<std::uint32_t>(key[4 * i + 3]) << 24;
  input[12] = static_cast<std::uint32_t>(counter);
  input[13] = static_cast<std::uint32_t>(counter >> 32);
  input[14] = static_cast<std::uint32_t>(nonce);
  input[15] = static_cast<std::uint32_t>(nonce >> 32);
  return input;
}

ChaChaBlock chacha_block(const ChaChaBlock& input, int double_rounds) {
  ChaChaBlock x = input;
  for (int round = 0; round < double_rounds; ++round) {
    quarter_round(x, 0, 4, 8, 12); // columns
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    // The diagonals mix words across the columns, so they must follow all four column calls.
    quarter_round(x, 0, 5, 10, 15); // diagonals
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  // The rounds alone can be run backwards; adding the input prevents that.
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] += input[i];
  return x;
}

void ChaCha12Stream::refill() {
  block_ = chacha_block(input_, 6);
  used_ = 0;
  // The 64-bit counter spans words 12 (low) and 13 (high).
  if (++input_[12] == 0)
    ++input_[13];
}

} // namespace zun::satisfiability
