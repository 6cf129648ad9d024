/*
 * Turns seed text into seed bytes and back. Length decides the form before content does: exactly
 * two characters per seed byte are read as hexadecimal, any other length as a decimal integer.
 * What seed_hex writes, parse_seed reads back to the same seed.
 */
#include "host/seed_text.hpp"

#include <cstdint>

#include "host/decimal.hpp"

namespace zun::host {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

std::optional<satisfiability::Seed> parse_seed(std::string_view text, std::string& error) {
  satisfiability::Seed seed{};
  // A decimal number padded to 64 characters lands here too and is read as hexadecimal.
  if (text.size() == 2 * seed.size()) {
    for (std::size_t i = 0; i < seed.size(); ++i) {
      const int high = hex_digit(text[2 * i]);
      const int low = hex_digit(text[2 * i + 1]);
      if (high < 0 || low < 0) {
        error = "a 64-character seed must be 64 hexadecimal digits";
        return std::nullopt;
      }
      seed[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return seed;
  }
  if (text.empty()) {
    error = "the seed is empty";
    return std::nullopt;
  }
  if (!all_digits(text)) {
    error = "a seed is 64 hexadecimal digits or a decimal integer below 2^64";
    return std::nullopt;
  }
  const auto value = parse_decimal(text, UINT64_MAX);
  if (!value) {
    error = "a decimal seed must be below 2^64 (18446744073709551616)";
    return std::nullopt;
  }
  // Lowest byte first: 258 gives the bytes 2 and 1, and the bytes past the eighth keep the zeros
  // they were initialised with.
  for (std::size_t i = 0; i < 8; ++i)
    seed[i] = static_cast<std::uint8_t>(*value >> (8 * i));
  return seed;
}

std::string seed_hex(const satisfiability::Seed& seed) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * seed.size());
  for (const std::uint8_t byte : seed) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

} // namespace zun::host
