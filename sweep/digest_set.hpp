// A set of 128-bit digests in one open-addressing array (linear probing): 16 bytes a slot and at
// most four slots in three taken, so 10^7 digests take 21 to 43 bytes each rather than a hash
// node apiece. A digest of all zero bits stands for the empty slot, so it is held as another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zun::results {

struct Digest128 {
  std::uint64_t a = 0, b = 0;
  bool operator==(const Digest128&) const = default;
};

// A text's digest: two 64-bit string hashes, of the text and of the text with a byte more.
Digest128 digest_of(std::string_view text);

class DigestSet {
public:
  // True when the digest was not held yet (it is now).
  bool insert(Digest128 digest);
  bool contains(Digest128 digest) const;
  std::size_t size() const { return size_; }

private:
  void grow();
  // The slot holding the digest, or the empty one where it would go.
  std::size_t slot_of(const Digest128& digest) const;

  std::vector<Digest128> slots_; // a power of two of them; {0, 0}: empty
  std::size_t size_ = 0;
};

} // namespace zun::results
