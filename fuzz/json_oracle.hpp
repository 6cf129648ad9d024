// An independent judge of hyperparameter texts for the fuzz targets and their regression tests:
// a strict RFC 8259 recogniser written from the grammar, sharing no code with the plug-in's
// reader. It says whether a text is one JSON object, nested at most max_depth levels (the outer
// object is level 1), with only JSON whitespace around it.
//
// Two limits of the reader are part of what it accepts: every string must be well-formed UTF-8
// and every \u escape must form a Unicode scalar value (a high surrogate followed by a low one);
// and a number must fit a double (1e400 is refused, as a reader may limit range).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zun::fuzz {

class JsonOracle {
public:
  JsonOracle(std::string_view text, int max_depth) : text_(text), max_depth_(max_depth) {}

  bool is_object_text() {
    skip_whitespace();
    if (at_end() || peek() != '{')
      return false;
    if (!value(1))
      return false;
    skip_whitespace();
    return at_end();
  }

private:
  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
  bool take(char c) {
    if (at_end() || text_[pos_] != c)
      return false;
    ++pos_;
    return true;
  }
  void skip_whitespace() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++pos_;
  }
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word)
      return false;
    pos_ += word.size();
    return true;
  }

  // A value opened at nesting level depth (objects and arrays count, scalars do not).
  bool value(int depth) {
    skip_whitespace();
    if (at_end())
      return false;
    switch (peek()) {
    case '{':
      return depth <= max_depth_ && object(depth);
    case '[':
      return depth <= max_depth_ && array(depth);
    case '"':
      return string();
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    default:
      return number();
    }
  }

  bool object(int depth) {
    ++pos_; // '{'
    skip_whitespace();
    if (take('}'))
      return true;
    for (;;) {
      skip_whitespace();
      if (at_end() || peek() != '"' || !string())
        return false;
      skip_whitespace();
      if (!take(':') || !value(depth + 1))
        return false;
      skip_whitespace();
      if (take('}'))
        return true;
      if (!take(','))
        return false;
    }
  }

  bool array(int depth) {
    ++pos_; // '['
    skip_whitespace();
    if (take(']'))
      return true;
    for (;;) {
      if (!value(depth + 1))
        return false;
      skip_whitespace();
      if (take(']'))
        return true;
      if (!take(','))
        return false;
    }
  }

  bool hex4(std::uint32_t& unit) {
    if (text_.size() - pos_ < 4)
      return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = peek();
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= c - '0';
      else if (c >= 'a' && c <= 'f')
        unit |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        unit |= c - 'A' + 10;
      else
        return false;
      ++pos_;
    }
    return true;
  }

  bool escape() {
    if (at_end())
      return false;
    const char c = text_[pos_++];
    if (std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos)
      return true;
    if (c != 'u')
      return false;
    std::uint32_t unit = 0;
    if (!hex4(unit))
      return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF)
      return false; // a low surrogate alone
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      return literal("\\u") && hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
    }
    return true;
  }

  // One UTF-8 sequence of two to four bytes starting at pos_, well formed per RFC 3629.
  bool utf8_sequence() {
    const unsigned char lead = peek();
    int extra = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
      extra = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
      return false;
    ++pos_;
    for (int i = 0; i < extra; ++i, ++pos_) {
      if (at_end())
        return false;
      const unsigned char c = peek();
      if (c < (i == 0 ? low : 0x80) || c > (i == 0 ? high : 0xBF))
        return false;
    }
    return true;
  }

  bool string() {
    ++pos_; // '"'
    while (!at_end()) {
      const unsigned char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20)
        return false;
      if (c == '\\') {
        ++pos_;
        if (!escape())
          return false;
      } else if (c < 0x80) {
        ++pos_;
      } else if (!utf8_sequence()) {
        return false;
      }
    }
    return false;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9')
      ++pos_;
    return pos_ > start;
  }

  bool number() {
    const std::size_t start = pos_;
    take('-');
    if (take('0')) {
    } else if (!at_end() && peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      return false;
    }
    if (take('.')) {
      if (!digits())
        return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!take('+'))
        take('-');
      if (!digits())
        return false;
    }
    // Integers that fit no 64-bit type become doubles too: only the range of a double counts.
    const std::string token(text_.substr(start, pos_ - start));
    return std::isfinite(std::strtod(token.c_str(), nullptr));
  }

  std::string_view text_;
  int max_depth_;
  std::size_t pos_ = 0;
};

inline bool is_hyperparameter_object(std::string_view text, int max_depth) {
  return JsonOracle(text, max_depth).is_object_text();
}

} // namespace zun::fuzz
