/*
 * Parses one results line with simdjson and answers typed questions about its values.
 * parse_json_line runs repeated_key over the parsed tree and wraps the root in a JsonValue when
 * neither step reports a problem. A JsonValue, and the text it hands out, points into the parser's
 * document, so a reader must be done with one line before it parses the next.
 */
#include "sweep/json_value.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace zun::results {

namespace {

// The first key found twice in one object at any depth, or empty.
std::string repeated_key(simdjson::dom::element element) {
  // Arrays are walked as well, since an object inside one can repeat a key.
  if (element.is_array()) {
    for (const simdjson::dom::element item : simdjson::dom::array(element))
      if (std::string repeated = repeated_key(item); !repeated.empty())
        return repeated;
    return {};
  }
  if (!element.is_object())
    return {};
  std::vector<std::string_view> keys;
  for (const simdjson::dom::key_value_pair field : simdjson::dom::object(element)) {
    keys.push_back(field.key);
    // A repeat inside a field's value is returned before this object's own keys are compared.
    if (std::string repeated = repeated_key(field.value); !repeated.empty())
      return repeated;
  }
  // Sorting puts equal keys side by side: b, a, b becomes a, b, b, and the pair at b is found. Of
  // several repeated keys the smallest is named, not the first in the line.
  std::sort(keys.begin(), keys.end());
  const auto twice = std::adjacent_find(keys.begin(), keys.end());
  return twice == keys.end() ? std::string() : std::string(*twice);
}

} // namespace

bool JsonValue::is_number_unsigned() const {
  return element_.is_uint64() || (element_.is_int64() && std::int64_t(element_) >= 0);
}

// Needs a value that is_number_unsigned accepts: -1 would come out as 2^64 - 1.
std::uint64_t JsonValue::as_unsigned() const {
  return element_.is_uint64() ? std::uint64_t(element_)
                              : static_cast<std::uint64_t>(std::int64_t(element_));
}

double JsonValue::as_double() const {
  if (element_.is_uint64())
    return static_cast<double>(std::uint64_t(element_));
  if (element_.is_int64())
    return static_cast<double>(std::int64_t(element_));
  return double(element_);
}

std::optional<JsonValue> JsonValue::member(std::string_view name) const {
  if (!element_.is_object())
    return std::nullopt;
  simdjson::dom::element found;
  // A member holding null is still found; nothing is returned only when the lookup fails.
  if (simdjson::dom::object(element_).at_key(name).get(found) != simdjson::SUCCESS)
    return std::nullopt;
  return JsonValue(found);
}

const char* JsonValue::type_name() const {
  switch (element_.type()) {
  case simdjson::dom::element_type::ARRAY:
    return "array";
  case simdjson::dom::element_type::OBJECT:
    return "object";
  case simdjson::dom::element_type::STRING:
    return "string";
  case simdjson::dom::element_type::BOOL:
    return "boolean";
  case simdjson::dom::element_type::NULL_VALUE:
    return "null";
  default:
    return "number";
  }
}

std::string JsonValue::dump() const {
  // Whole numbers are tried before doubles: 9007199254740993 (2^53 + 1) has no exact double and
  // would lose its last digit.
  if (element_.is_uint64())
    return std::to_string(std::uint64_t(element_));
  if (element_.is_int64())
    return std::to_string(std::int64_t(element_));
  if (element_.is_double())
    return fmt::format("{}", double(element_));
  return simdjson::minify(element_);
}

Result<JsonValue, LineProblem> parse_json_line(simdjson::dom::parser& parser,
                                               std::string_view line) {
  simdjson::dom::element root;
  const simdjson::error_code code = parser.parse(line.data(), line.size()).get(root);
  if (code != simdjson::SUCCESS) {
    // A whole object with a number out of range is JSON that no record can hold; anything
    // else is a text that is not JSON at all, as a line cut short is.
    const std::size_t last = line.find_last_not_of(" \t\r");
    // {"n":1e999} ends in a brace and fails on its number, so it is not torn; {"n":1 lacks the
    // brace, so it is. A blank line gives npos, which must be ruled out before indexing.
    const bool whole = last != std::string_view::npos && line[last] == '}';
    return LineProblem{
        std::string("invalid JSON: ") + simdjson::error_message(code),
        !(whole && (code == simdjson::NUMBER_ERROR || code == simdjson::NUMBER_OUT_OF_RANGE))};
  }
  // torn stays false here, because the text did parse.
  if (const std::string repeated = repeated_key(root); !repeated.empty())
    return LineProblem{
        fmt::format("the key \"{}\" appears twice in one object", repeated.substr(0, 80))};
  return JsonValue(root);
}

} // namespace zun::results
