#include <gtest/gtest.h>

#include "io/sha256.hpp"

TEST(Sha256, KnownDigests) {
  // The reference runs hash '0'/'1' strings; "0" is the one-variable all-false save.
  EXPECT_EQ(zun::host::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(zun::host::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(zun::host::sha256_hex("0"),
            "5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9");
  EXPECT_EQ(zun::host::sha256_hex(std::string(1000, '1')).size(), 64u);
  // Two blocks, and many: the CPU's SHA instructions, where it has them, give the same.
  EXPECT_EQ(zun::host::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(zun::host::sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesHashAsTheWhole) {
  // Pieces that straddle the 64-byte blocks and the padding's 56-byte mark.
  const std::string text(200, 'x');
  for (std::size_t cut : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 199u}) {
    zun::host::Sha256 hash;
    hash.update(std::string_view(text).substr(0, cut));
    hash.update(std::string_view(text).substr(cut));
    EXPECT_EQ(hash.hex_digest(), zun::host::sha256_hex(text)) << cut;
  }
}
