/*
 * Copies text byte by byte, replacing control characters and backslashes with visible escapes.
 */
#include "io/escape.hpp"

#include <fmt/format.h>

namespace zun::host {

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0xc2 && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
      continue;
    }
    if (byte >= 0x20 && byte != 0x7f && byte != '\\') {
      out.push_back(text[i]);
      continue;
    }
    switch (byte) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += fmt::format("\\x{:02x}", byte);
    }
  }
  return out;
}

} // namespace zun::host
