// Decimal numbers as the tools read them: digits only, no sign, no blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zun::host {

// The value of a non-empty run of decimal digits when it is at most limit; nothing otherwise.
inline std::optional<std::uint64_t> parse_decimal(std::string_view digits, std::uint64_t limit) {
  if (digits.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > limit / 10 || (value == limit / 10 && digit > limit % 10))
      return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

inline bool all_digits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9')
      return false;
  return !text.empty();
}

} // namespace zun::host
