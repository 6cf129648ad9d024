// SHA-256, the digest that names instance files and plug-ins in run records (and the saves of
// reference runs in the tests): fed in pieces, so a file of any size is hashed in a fixed buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/result.hpp"

namespace zun::host {

class Sha256 {
public:
  void update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; the object is spent after it.
  std::string hex_digest();

private:
  void compress(const std::uint8_t* block);
  // Whole 64-byte blocks, by the CPU's SHA instructions where it has them.
  void compress_blocks(const std::uint8_t* blocks, std::size_t count);
  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t filled_ = 0;   // bytes in block_
  std::uint64_t length_ = 0; // bytes hashed
};

std::string sha256_hex(std::string_view bytes);

// The digest of a file's bytes as they are on disk, or a failure (bad input, "PATH: cannot read:
// ...") when it cannot be read. Only regular files are read.
Result<std::string> file_sha256(const std::string& path);

} // namespace zun::host
