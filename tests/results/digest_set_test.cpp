// The digest set behind one run per case: every digest is held once across growth, including
// digests that all start probing at one slot and the all-zero digest the empty slot stands for.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sweep/digest_set.hpp"

namespace {

using zun::results::Digest128;
using zun::results::DigestSet;

TEST(DigestSet, HoldsEachDigestOnceThroughGrowth) {
  struct Family {
    std::string name;
    std::function<Digest128(std::uint64_t)> digest;
  };
  const Family families[] = {
      {"spread",
       [](std::uint64_t i) {
         return Digest128{i * 0x9e3779b97f4a7c15u, i};
       }},
      // One home slot for all: only the second half tells them apart.
      {"one home",
       [](std::uint64_t i) {
         return Digest128{0, i + 1};
       }},
      // The same second half, homes a table's size apart.
      {"homes apart",
       [](std::uint64_t i) {
         return Digest128{i << 20, 7};
       }},
  };
  constexpr std::uint64_t n = 3000;
  for (const Family& family : families) {
    DigestSet set;
    for (std::uint64_t i = 0; i < n; ++i)
      ASSERT_TRUE(set.insert(family.digest(i))) << family.name << " " << i;
    EXPECT_EQ(set.size(), n) << family.name;
    for (std::uint64_t i = 0; i < n; ++i)
      ASSERT_FALSE(set.insert(family.digest(i))) << family.name << " " << i;
    EXPECT_EQ(set.size(), n) << family.name;
  }
}

TEST(DigestSet, TheZeroDigestIsHeld) {
  DigestSet set;
  EXPECT_TRUE(set.insert({0, 0}));
  EXPECT_FALSE(set.insert({0, 0}));
  EXPECT_TRUE(set.insert({1, 0}));
  EXPECT_EQ(set.size(), 2u);
}

} // namespace
