#include "hyperparameter_text.hpp"

#include <stdexcept>
#include <string>

namespace zun::binary {

namespace {

bool is_json_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The deepest bracket nesting outside strings. Brackets inside strings are text; for malformed
// text the count may be off, but then the parser refuses the text anyway.
int nesting_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

} // namespace

vorant::HyperparameterMap parse_hyperparameters(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_json_whitespace(text[start]))
    ++start;
  if (start == text.size())
    throw std::invalid_argument("hyperparameters: empty text, expected a JSON object");
  if (text[start] != '{')
    throw std::invalid_argument("hyperparameters: expected a JSON object");
  // The JSON reader takes a NUL byte for the end of the text and would let anything after it
  // pass; JSON allows a NUL nowhere, not even inside a string.
  if (text.find('\0') != std::string_view::npos)
    throw std::invalid_argument("hyperparameters: a NUL byte in the text");
  if (nesting_depth(text) > max_hyperparameter_depth)
    throw std::invalid_argument("hyperparameters: nested deeper than " +
                                std::to_string(max_hyperparameter_depth) + " levels");
  // Strict: any syntax error or trailing character throws nlohmann::json::parse_error.
  nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end());
  return std::move(parsed.get_ref<nlohmann::json::object_t&>());
}

} // namespace zun::binary
