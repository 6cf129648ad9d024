/*
 * Keeps digests by linear probing from the slot their low bits pick; insert and contains share
 * slot_of. insert grows the array before it probes, which leaves the empty slot that ends a
 * search.
 */
#include "sweep/digest_set.hpp"

#include <functional>
#include <string>

namespace zun::results {

namespace {

// The slot a digest starts probing at; a is a string hash already, well spread in its low bits.
std::size_t home(const Digest128& digest, std::size_t mask) {
  return static_cast<std::size_t>(digest.a) & mask;
}

bool empty(const Digest128& slot) {
  return slot.a == 0 && slot.b == 0;
}

} // namespace

Digest128 digest_of(std::string_view text) {
  const std::hash<std::string_view> hash;
  std::string longer(text);
  longer += '\x01';
  return {hash(text), hash(longer)};
}

std::size_t DigestSet::slot_of(const Digest128& digest) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = home(digest, mask);
  while (!(slots_[at] == digest) && !empty(slots_[at]))
    at = (at + 1) & mask;
  return at;
}

bool DigestSet::insert(Digest128 digest) {
  if (empty(digest))
    digest.b = 1;
  // With 16 slots the twelfth digest fits (48 > 48 is false) and the thirteenth doubles the array;
  // an array without slots grows at once.
  if (4 * (size_ + 1) > 3 * slots_.size())
    grow();
  Digest128& slot = slots_[slot_of(digest)];
  if (slot == digest)
    return false;
  slot = digest;
  ++size_;
  return true;
}

bool DigestSet::contains(Digest128 digest) const {
  // Matches insert's substitution, so an all-zero digest is looked up as {0, 1}.
  if (empty(digest))
    digest.b = 1;
  return !slots_.empty() && slots_[slot_of(digest)] == digest;
}

void DigestSet::grow() {
  std::vector<Digest128> old(slots_.empty() ? 16 : 2 * slots_.size());
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Digest128& digest : old)
    if (!empty(digest)) {
      std::size_t at = home(digest, mask);
      // Digests already held are distinct, so the first empty slot will do without comparing.
      while (!empty(slots_[at]))
        at = (at + 1) & mask;
      slots_[at] = digest;
    }
}

} // namespace zun::results
