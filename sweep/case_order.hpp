// The order of merged and listed runs: by solver, generated cases (by difficulty) before files
// (by path, then digest), then by seed read as the little-endian number the decimal seeds of
// --seeds A..B are. Written once for every form a case is held in: each form ranks its case as a
// CaseRank whose solver and instance order as the texts they stand for (the texts themselves, or
// their ranks among them).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "challenges/satisfiability/hex_text.hpp"

namespace zun::results {

// A seed's 32 bytes (byte 0 first) as the number they are: byte 31 is the most significant.
// Without bytes (a record without a seed of 64 hex digits) it comes before every seed.
class SeedOrder {
public:
  using Bytes = std::array<std::uint8_t, 32>;
  SeedOrder() = default;
  explicit SeedOrder(const Bytes* bytes) : bytes_(bytes) {}

  friend std::strong_ordering operator<=>(const SeedOrder& a, const SeedOrder& b) {
    if (!a.bytes_ || !b.bytes_)
      return (a.bytes_ != nullptr) <=> (b.bytes_ != nullptr);
    for (std::size_t i = a.bytes_->size(); i-- > 0;)
      if ((*a.bytes_)[i] != (*b.bytes_)[i])
        return (*a.bytes_)[i] <=> (*b.bytes_)[i];
    return std::strong_ordering::equal;
  }
  friend bool operator==(const SeedOrder& a, const SeedOrder& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }

private:
  const Bytes* bytes_ = nullptr;
};

// The bytes of a seed's 64 hex digits, for a SeedOrder; nothing when the text is not that.
inline std::optional<SeedOrder::Bytes> seed_bytes(std::string_view digits) {
  return satisfiability::hex_bytes<32>(digits);
}

// One case, its parts in the order they are compared.
template <typename Solver, typename Instance> struct CaseRank {
  Solver solver;
  bool file = false; // generated cases first
  std::uint64_t num_variables = 0;
  std::uint32_t clauses_per_thousand_variables = 0;
  Instance instance; // a file's; the same for every generated case
  SeedOrder seed;
  friend auto operator<=>(const CaseRank&, const CaseRank&) = default;
};

// A file's instance as its texts: the path, then the digest of its bytes.
using InstanceTexts = std::pair<std::string_view, std::string_view>;

} // namespace zun::results
