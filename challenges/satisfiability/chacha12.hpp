// The ChaCha block function, written from the published algorithm, and the ChaCha12 keystream
// that seeds the instance generator: 64-bit block counter in state words 12 and 13 (low word
// first) and 64-bit nonce in words 14 and 15.
#pragma once

#include <array>
#include <cstdint>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::satisfiability {

using ChaChaBlock = std::array<std::uint32_t, 16>;

// The input block: the four constant words of "expand 32-byte k", the key as eight little-endian
// words, the counter (low word first) and the nonce (low word first).
ChaChaBlock chacha_input(const Seed& key, std::uint64_t counter, std::uint64_t nonce);

// The block function: double_rounds pairs of a column round and a diagonal round over a copy of
// the input, then the input added back word by word. ChaCha12 uses 6, ChaCha20 10.
ChaChaBlock chacha_block(const ChaChaBlock& input, int double_rounds);

// The ChaCha12 keystream as a sequence of little-endian 32-bit words, block after block.
class ChaCha12Stream {
public:
  ChaCha12Stream(const Seed& key, std::uint64_t nonce) : input_(chacha_input(key, 0, nonce)) {}

  std::uint32_t next_word() {
    if (used_ == block_.size())
      refill();
    return block_[used_++];
  }

private:
  void refill();

  ChaChaBlock input_;     // the next block's input; words 12 and 13 hold its counter
  ChaChaBlock block_{};   // the current block of keystream words
  std::size_t used_ = 16; // words of block_ already returned [0,16]
};

} // namespace zun::satisfiability
