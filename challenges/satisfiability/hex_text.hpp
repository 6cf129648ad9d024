// Hexadecimal text, as seeds and digests are written: lower-case digits out, either case in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zun::satisfiability {

inline constexpr char hex_digits[] = "0123456789abcdef";

// A digit's value, or -1 for a character that is not one.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The N bytes that 2N digits write, the first pair first; nothing when the text is not that.
template <std::size_t N>
constexpr std::optional<std::array<std::uint8_t, N>> hex_bytes(std::string_view text) {
  std::array<std::uint8_t, N> bytes{};
  if (text.size() != 2 * N)
    return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0)
      return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

} // namespace zun::satisfiability
