#include "sweep/digest_set.hpp"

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

bool DigestSet::insert(Digest128 digest) {
  if (empty(digest))
    digest.b = 1;
  if (4 * (size_ + 1) > 3 * slots_.size())
    grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = home(digest, mask);; at = (at + 1) & mask) {
    Digest128& slot = slots_[at];
    if (slot == digest)
      return false;
    if (empty(slot)) {
      slot = digest;
      ++size_;
      return true;
    }
  }
}

void DigestSet::grow() {
  std::vector<Digest128> old(slots_.empty() ? 16 : 2 * slots_.size());
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Digest128& digest : old)
    if (!empty(digest)) {
      std::size_t at = home(digest, mask);
      while (!empty(slots_[at]))
        at = (at + 1) & mask;
      slots_[at] = digest;
    }
}

} // namespace zun::results
