// A JSON line as the results reader reads it: parsed by simdjson (a results file of 10^7 runs is
// gigabytes, and a general JSON library's tree of maps was the reader's whole cost), then looked
// at through JsonValue, which answers the questions the record table asks (what kind of value,
// in which range) in the words the reader's messages use. A key twice in one object, at any
// depth, is refused: a reader that kept the first or the last would read another record than the
// next tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "io/result.hpp"

namespace zun::results {

class JsonValue {
public:
  explicit JsonValue(simdjson::dom::element element) : element_(element) {}

  bool is_null() const { return element_.is_null(); }
  bool is_string() const { return element_.is_string(); }
  bool is_boolean() const { return element_.is_bool(); }
  bool is_object() const { return element_.is_object(); }
  bool is_number() const { return element_.is_number(); }
  bool is_number_integer() const { return element_.is_int64() || element_.is_uint64(); }
  // A whole number of 0 or more (simdjson types the ones below 2^63 as signed).
  bool is_number_unsigned() const;

  // The value as the kind asked; each only for a value of that kind.
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const { return std::int64_t(element_); }
  double as_double() const;
  bool as_bool() const { return bool(element_); }
  std::string_view as_text() const { return std::string_view(element_); }

  // An object's member, or nothing when there is none (or this is not an object).
  std::optional<JsonValue> member(std::string_view name) const;

  // "null", "boolean", "number", "string", "array" or "object".
  const char* type_name() const;
  // The value as JSON text (numbers as they read).
  std::string dump() const;

private:
  simdjson::dom::element element_;
};

// Why a line is not a JSON value with unique keys (or no record); torn when the text is not even
// whole JSON, as the start of a line a writer was killed in the middle of.
struct LineProblem {
  std::string message;
  bool torn = false;
};
// Parses one line: its root, which stays valid until the parser parses the next, or the problem.
Result<JsonValue, LineProblem> parse_json_line(simdjson::dom::parser& parser,
                                               std::string_view line);

} // namespace zun::results
