/*
 * Turns seeds, challenges, solutions, solution records and tracks into text and reads them back,
 * refusing text that does not match the form exactly. Most readers run inside guarded, where
 * refuse throws a TextFault from any depth and the caller receives it as the error of a
 * ReadResult. A challenge instead goes through a parser-event reader, which records its first
 * fault and stops the parse by returning false. A solution is nested: a 9-byte header and one bit
 * per variable, compressed with zlib, then written as Base64; reading undoes these layers in
 * reverse order and checks each one.
 */
#include "challenges/satisfiability/text_forms.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "challenges/satisfiability/hex_text.hpp"

namespace zun::satisfiability {

namespace {

using nlohmann::json;

// Why a text was refused; thrown inside this file only and turned into ReadResult::error.
struct TextFault {
  std::string message;
};

[[noreturn]] void refuse(std::string message) {
  throw TextFault{std::move(message)};
}

// Only TextFault becomes an error text. Other exceptions, such as std::bad_alloc or the
// std::runtime_error of a zlib failure, pass through to the caller, so a fault of the machine is
// not reported as a fault of the text.
template <class T, class Reader> ReadResult<T> guarded(Reader&& reader) {
  try {
    return {reader(), {}};
  } catch (const TextFault& fault) {
    return {std::nullopt, fault.message};
  }
}

// A short, printable excerpt of foreign text for an error message.
std::string excerpt(std::string_view text) {
  // The limit counts bytes, so a result has at most 43 characters with the dots. A multi-byte
  // UTF-8 character comes out as one '?' per byte.
  constexpr std::size_t limit = 40;
  std::string out;
  for (char c : text.substr(0, limit))
    out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  if (text.size() > limit)
    out += "...";
  return out;
}

// ---- JSON records ------------------------------------------------------------------------------

// Parses JSON and refuses an object that names a field twice (the parser would keep the last).
json parse_json(std::string_view text, std::string_view form) {
  // A stack with one key set per open object, so a name may recur at another level: {"a":{"a":1}}
  // passes, {"a":1,"a":2} does not. Arrays need no entry because a key event belongs to the
  // innermost open object.
  std::vector<std::set<std::string, std::less<>>> open_objects; // keys seen, per open object
  const json::parser_callback_t check_keys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      open_objects.pop_back();
    } else if (event == json::parse_event_t::key) {
      const std::string& key = parsed.get_ref<const std::string&>();
      // The TextFault thrown here is no json::exception, so it passes the catch below and reaches
      // guarded with its own message.
      if (!open_objects.back().insert(key).second)
        refuse("duplicate field \"" + excerpt(key) + "\" in " + std::string(form));
    }
    // True keeps the parsed element; false would make the parser drop it from the document.
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), check_keys);
  } catch (const json::exception& error) { // a parse_error, or out_of_range for 1e999
    refuse("invalid JSON, expected " + std::string(form) + ": " + error.what());
  }
}

bool is_identifier(std::string_view name) {
  const auto head = [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  const auto tail = [&](char c) { return head(c) || (c >= '0' && c <= '9'); };
  // The emptiness test must come first: both name[0] and begin() + 1 need at least one character.
  return !name.empty() && head(name[0]) && std::all_of(name.begin() + 1, name.end(), tail);
}

// The position of key among the names of form's fields; refuses a key that is no identifier or
// names no field.
std::size_t field_index(const std::string& key, const std::string& form,
                        std::initializer_list<const char*> names) {
  // ChallengeReader uses the returned position as its field number and bit index; Fields ignores
  // it and wants only the refusal.
  if (!is_identifier(key))
    refuse("invalid type: key \"" + excerpt(key) + "\" in " + form + ", expected field identifier");
  for (std::size_t i = 0; i < names.size(); ++i)
    if (key == names.begin()[i])
      return i;
  std::string known;
  for (const char* name : names)
    known += (known.empty() ? "\"" : ", \"") + std::string(name) + "\"";
  refuse("unknown field \"" + excerpt(key) + "\" in " + form + ", expected one of " + known);
}

// The named fields of one JSON object, checked against the fields its record has.
class Fields {
public:
  // Unknown names are refused here, for the whole object at once, while a missing field shows only
  // when get asks for it. The object is held by reference, so the JSON value must outlive this
  // reader.
  Fields(const json& value, std::string_view form, std::initializer_list<const char*> names)
      : object_(value), form_(form) {
    if (!value.is_object())
      refuse("invalid type: " + std::string(value.type_name()) + ", expected " + form_);
    for (const auto& item : value.items())
      field_index(item.key(), form_, names);
  }

  // A field given as null counts as present and is returned; only an absent name is refused.
  const json& get(const char* name) const {
    const auto found = object_.find(name);
    if (found == object_.end())
      refuse("missing field \"" + std::string(name) + "\" in " + form_);
    return *found;
  }

  [[noreturn]] void wrong(const char* name, std::string_view what) const {
    refuse("invalid value of field \"" + std::string(name) + "\" in " + form_ + ": " +
           std::string(what));
  }

  std::uint64_t get_unsigned(const char* name) const {
    const json& value = get(name);
    // The parser stores a whole number without a minus sign as unsigned, so -1 and 1.0 both fail
    // this test.
    if (!value.is_number_unsigned())
      wrong(name, "expected an unsigned 64-bit integer, found " + describe(value));
    return value.get<std::uint64_t>();
  }

  std::int64_t get_signed(const char* name) const {
    const json& value = get(name);
    // Unsigned numbers also pass is_number_integer, so the upper bound has to be tested first.
    // Without it 9223372036854775808 (2^63) would be converted to a negative value.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      wrong(name, "expected a signed 64-bit integer, found " + value.dump());
    if (!value.is_number_integer())
      wrong(name, "expected a signed 64-bit integer, found " + describe(value));
    return value.get<std::int64_t>();
  }

  // Numbers, booleans and null are shown as written in JSON; strings, arrays and objects only by
  // type name, which keeps long content out of the message.
  static std::string describe(const json& value) {
    if (value.is_number() || value.is_boolean() || value.is_null())
      return value.dump();
    return value.type_name();
  }

private:
  const json& object_;
  std::string form_;
};

// Reads a Challenge straight from the parser's events, checking as it goes: no document tree is
// built, so a large formula costs its own clause storage and little more. On 426000 clauses it
// takes 0.68 of the time of an unchecked tree read (bench/text_forms.cpp) and 0.33 of the time
// of the checked tree read it replaced.
class ChallengeReader final : public json::json_sax_t {
public:
  // Filled while events arrive, so it is partial after a failure; read_challenge hands it out only
  // when both the parse and finish succeed.
  Challenge challenge;
  std::string error;

  // Checks what only the whole record can tell: every field present, every literal in range.
  bool finish() {
    // Bit i of seen_ stands for field_names[i]. A record that gives only seed and clauses leaves
    // seen_ at 0b101, and bit 1 reports num_variables as missing.
    for (std::size_t i = 0; i < std::size(field_names); ++i)
      if (!(seen_ & (1u << i)))
        return fail("missing field \"" + std::string(field_names[i]) + "\" in " + form);
    // The literals can't be compared with num_variables while they are read, because JSON fields
    // come in any order and clauses may stand before num_variables.
    for (std::size_t c = 0; c < challenge.clauses.size(); ++c)
      for (std::size_t j = 0; j < challenge.clauses[c].size(); ++j) {
        const Literal literal = challenge.clauses[c][j];
        // Widened to 64 bits before the negation, so the magnitude of a negative literal is exact.
        // Zero never gets here: integer has refused it.
        const std::uint64_t variable =
            literal < 0 ? std::uint64_t(-std::int64_t(literal)) : literal;
        if (variable > challenge.num_variables)
          return fail(literal_place(c, j) + ": variable " + std::to_string(variable) +
                      " is above num_variables " + std::to_string(challenge.num_variables));
      }
    return true;
  }

  // No field of the record takes null or a boolean, so these events go straight to the error for
  // the current place.
  bool null() override { return value("null"); }
  bool boolean(bool b) override { return value(b ? "true" : "false"); }
  // The parser sends negative whole numbers here and the others to number_unsigned. A negative
  // num_variables therefore ends in value, refused as not unsigned.
  bool number_integer(number_integer_t v) override {
    return integer(v, [v] { return std::to_string(v); });
  }
  bool number_unsigned(number_unsigned_t v) override {
    // num_variables is the one place that takes the full unsigned 64-bit range, so it is stored
    // before any narrowing.
    if (depth_ == 1 && field_ == num_variables_field) {
      challenge.num_variables = v;
      return true;
    }
    // Values above 2^63 - 1 are clamped rather than wrapped: 2^64 - 1 would wrap to -1 and pass as
    // a literal. The clamped value still lies outside the 32-bit range and is refused, and the
    // callback keeps the number as given for the message.
    return integer(v > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : std::int64_t(v),
                   [v] { return std::to_string(v); });
  }
  bool number_float(number_float_t, const string_t& text) override { return value(text); }
  bool string(string_t& text) override {
    if (depth_ == 1 && field_ == seed_field) {
      const std::optional<Seed> seed = read_seed(text);
      if (seed)
        challenge.seed = *seed;
      return seed ? true : wrong_field("expected a string of 64 hex digits, byte 0 first");
    }
    return value("string");
  }
  // JSON text has no binary values, but the parser interface requires the override.
  bool binary(binary_t&) override { return value("binary"); }

  bool start_object(std::size_t) override {
    // Only the record itself may be an object. Refusing nested ones here is what lets key and
    // end_object assume that they belong to the record.
    if (depth_ != 0)
      return value("object");
    depth_ = 1;
    return true;
  }
  bool key(string_t& name) override {
    // read_challenge does not run inside guarded, so the TextFault of field_index has to be caught
    // here and turned into a recorded error.
    try {
      field_ = field_index(name, form, {field_names[0], field_names[1], field_names[2]});
    } catch (const TextFault& fault) {
      return fail(fault.message);
    }
    // The test precedes setting the bit, so a second "seed" is refused before its value could
    // overwrite the first.
    if (seen_ & (1u << field_))
      return fail("duplicate field \"" + name + "\" in " + form);
    seen_ |= 1u << field_;
    return true;
  }
  bool end_object() override { return true; } // only the record itself can be open here

  bool start_array(std::size_t) override {
    // Arrays are allowed in two places: as the value of clauses (depth 1 to 2) and as one clause
    // in that list (depth 2 to 3). An array inside a clause is refused.
    if ((depth_ == 1 && field_ == clauses_field) || depth_ == 2) {
      // The comparison sees the depth before the increment, so 2 means that a clause opens and its
      // buffer must be emptied.
      if (depth_++ == 2)
        clause_.clear();
      return true;
    }
    return value("array");
  }
  bool end_array() override {
    // Leaving depth 3 completes a clause; leaving depth 2 only closes the list. An empty clause is
    // stored too: [[1,-2],[]] gives two clauses, of widths 2 and 0.
    if (depth_-- == 3)
      challenge.clauses.push_back(clause_);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail("invalid JSON, expected " + form + ": " + e.what());
  }

private:
  static constexpr const char* field_names[] = {"seed", "num_variables", "clauses"};
  // These numbers must match the order of field_names, since they are compared with the positions
  // field_index returns. A new field also has to be added to the list that key passes on.
  static constexpr std::size_t seed_field = 0, num_variables_field = 1, clauses_field = 2;
  inline static const std::string form = "struct Challenge";

  // Keeps the first message, the one nearest the cause. The false it returns is passed on by each
  // event method and makes the parser stop.
  bool fail(std::string message) {
    if (error.empty())
      error = std::move(message);
    return false;
  }

  // Takes positions from 0 and prints them from 1. During reading, challenge.clauses.size() is the
  // position of the open clause, because end_array adds it only when it closes.
  std::string literal_place(std::size_t clause, std::size_t literal) const {
    return "clause " + std::to_string(clause + 1) + " of " + form + ", literal " +
           std::to_string(literal + 1);
  }

  bool wrong_field(const std::string& what) {
    return fail("invalid value of field \"" + std::string(field_names[field_]) + "\" in " + form +
                ": " + what);
  }

  // A value that is not what its place holds; found describes it.
  bool value(const std::string& found) {
    // Each depth has its own expectation, so the message names the place. This always returns
    // false, and the event methods return its result directly.
    switch (depth_) {
    case 0:
      return fail("invalid type: " + found + ", expected " + form);
    case 1:
      return wrong_field(field_ == seed_field ? "expected a string of 64 hex digits, byte 0 first"
                         : field_ == num_variables_field
                             ? "expected an unsigned 64-bit integer, found " + found
                             : "expected an array of clauses, found " + found);
    case 2:
      return fail("clause " + std::to_string(challenge.clauses.size() + 1) + " of " + form +
                  ": expected an array of literals, found " + found);
    default:
      return fail(literal_place(challenge.clauses.size(), clause_.size()) +
                  ": expected a signed 32-bit integer, found " + found);
    }
  }

  // A number where a literal belongs (text, for an error, is how it was written).
  template <class Text> bool integer(std::int64_t v, Text text) {
    // The text callback runs only on this error path, so a good literal costs no string. In a
    // clause, 3000000000 ends here as "expected a signed 32-bit integer".
    if (depth_ != 3 || v < std::numeric_limits<Literal>::min() ||
        v > std::numeric_limits<Literal>::max())
      return value(depth_ == 0 ? "number" : text());
    // -2147483648 names 2^31, a variable no positive literal can name; its negation overflows.
    if (v == 0 || v == std::numeric_limits<Literal>::min())
      return fail(literal_place(challenge.clauses.size(), clause_.size()) + ": literal " +
                  std::to_string(v) + " does not name a variable");
    clause_.push_back(static_cast<Literal>(v));
    return true;
  }

  int depth_ = 0;         // 0 outside the record, 1 in it, 2 in the clause list, 3 in a clause
  std::size_t field_ = 0; // the field whose value comes next, at depth 1
  unsigned seen_ = 0;     // bit i: field i was given
  Clause clause_;         // the literals of the clause being read, at depth 3
};

MemoryCounters read_memory(const json& value) {
  const Fields fields(value, "struct MemoryCounters", {"current", "total", "max"});
  // The values inside braces are evaluated left to right, so of several bad counters the first in
  // this order is reported.
  return {fields.get_signed("current"), fields.get_signed("total"), fields.get_signed("max")};
}

// ---- Solution: bit packing, zlib and Base64 ----------------------------------------------------

constexpr std::uint8_t solution_format_version = 1;
constexpr std::size_t solution_header_size = 9; // version byte + num_variables (8 bytes, LE)

constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four digits; a short last group is filled with zero bits and padded. The
// single byte 0x4D gives the group 0x4D0000, digits 19 and 16, and so "TQ==".
std::string base64_encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    // The cast to an unsigned byte stops a negative char from setting the bits of its neighbours.
    for (std::size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? std::uint8_t(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k)
      out.push_back(k <= n ? base64_alphabet[(group >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::array<int, 256> value;
  // Characters outside the alphabet stay at -1. '=' is one of them, so padding anywhere but at the
  // very end is refused as not Base64.
  value.fill(-1);
  for (int k = 0; k < 64; ++k)
    value[std::uint8_t(base64_alphabet[k])] = k;
  if (text.size() % 4 != 0)
    refuse("invalid Solution text: Base64 length " + std::to_string(text.size()) +
           " is not a multiple of 4");
  std::size_t padding = 0;
  // At most two padding characters are recognised; in "====" the first two are looked up as digits
  // and refused.
  if (!text.empty() && text.back() == '=')
    padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t at = i + k;
      const bool pad = at >= text.size() - padding;
      const int digit = pad ? 0 : value[std::uint8_t(text[at])];
      if (digit < 0)
        refuse("invalid Solution text: character '" + excerpt(text.substr(at, 1)) + "' at offset " +
               std::to_string(at) + " is not Base64");
      group = group << 6 | std::uint32_t(digit);
    }
    const std::size_t kept = i + 4 == text.size() ? 3 - padding : 3;
    // Refuses spare bits in the last group, so that different texts can't decode to the same
    // bytes. "TR==" gives 0x4D1000 with one byte kept; the low 16 bits are 0x1000, not zero, while
    // "TQ==" passes.
    if (kept < 3 && (group & ((1u << (8 * (3 - kept))) - 1)) != 0)
      refuse("invalid Solution text: the bits after the last Base64 byte are not zero");
    for (std::size_t k = 0; k < kept; ++k)
      out.push_back(char((group >> (16 - 8 * k)) & 0xff));
  }
  return out;
}

std::string zlib_compress(const std::string& raw) {
  // compressBound gives the worst-case size. compress2 then overwrites size with the length it
  // really used, and the string is cut to that.
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), raw.size(), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib could not compress a solution");
  out.resize(size);
  return out;
}

// Inflates one zlib stream; the output may not grow past what its own header announces.
std::string zlib_decompress(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK)
    throw std::runtime_error("zlib could not start inflating");
  // Releases the inflate state on every way out, including the refusals below that throw. It is
  // set up only after inflateInit succeeded.
  struct End {
    z_stream& stream;
    ~End() { inflateEnd(&stream); }
  } end{stream};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  // zlib counts input in a uInt, which can be narrower than size_t. This test runs before the
  // first inflate call, so a shortened length is never put to use.
  if (compressed.size() > std::numeric_limits<uInt>::max())
    refuse("invalid Solution text: too long");

  std::string out;
  // The maximum doubles as "not known yet". No header can produce it: the largest possible count
  // needs only 2^61 + 9 bytes.
  std::uint64_t expected = std::numeric_limits<std::uint64_t>::max(); // known once the header is in
  constexpr std::size_t chunk = 1 << 16;
  for (;;) {
    const std::size_t before = out.size();
    out.resize(before + chunk);
    // Set anew in each pass, because the resize may have moved the buffer.
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    stream.avail_out = chunk;
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.resize(before + chunk - stream.avail_out);
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT)
      refuse(std::string("invalid Solution text: corrupt compressed data (") +
             (stream.msg != nullptr ? stream.msg : "bad stream") + ")");
    if (status == Z_MEM_ERROR)
      throw std::bad_alloc();
    if (out.size() >= solution_header_size &&
        expected == std::numeric_limits<std::uint64_t>::max()) {
      std::uint64_t n = 0;
      for (int k = 7; k >= 0; --k)
        n = n << 8 | std::uint8_t(out[1 + k]);
      // Header plus one byte per 8 variables, rounded up without risking overflow: 10 variables
      // need 9 + 1 + 1 = 11 bytes.
      expected = solution_header_size + n / 8 + (n % 8 != 0);
    }
    // Tested after every pass, so the output exceeds the announced size by at most one chunk
    // before it is refused, however far the stream would expand.
    if (out.size() > expected)
      refuse("invalid Solution text: more packed values than the header's variable count");
    if (status == Z_STREAM_END)
      break;
    // Input used up with output space left means that the stream is cut off. If the output is
    // full, inflate may still hold data, so the loop goes round again.
    if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0))
      refuse("invalid Solution text: the compressed data ends early");
  }
  if (stream.avail_in != 0)
    refuse("invalid Solution text: data after the end of the compressed stream");
  return out;
}

} // namespace

// ---- Seed --------------------------------------------------------------------------------------

std::string write_seed(const Seed& seed) {
  std::string out;
  out.reserve(2 * seed.size());
  for (std::uint8_t byte : seed) {
    // High half first, the order hex_bytes expects: byte 0x3f is written "3f".
    out.push_back(hex_digits[byte >> 4]);
    out.push_back(hex_digits[byte & 15]);
  }
  return out;
}

std::optional<Seed> read_seed(std::string_view hex) {
  // Takes exactly 64 digits with no surrounding space. Nothing is said about why a text fails, so
  // callers word the error themselves.
  return hex_bytes<std::tuple_size_v<Seed>>(hex);
}

// ---- Challenge ---------------------------------------------------------------------------------

// Written by hand rather than through a document tree: compact JSON, fields in record order,
// 3 times faster than dumping a tree on large formulas.
std::string write_challenge(const Challenge& challenge) {
  // Nothing needs JSON escaping, since the values are only hex digits and decimal numbers.
  // Literals are written as they stand; their range is checked on reading.
  std::string out = "{\"seed\":\"" + write_seed(challenge.seed) +
                    "\",\"num_variables\":" + std::to_string(challenge.num_variables) +
                    ",\"clauses\":[";
  // The longest literal, -2147483648, takes 11 characters, so to_chars can't run out of room and
  // its error code needs no test.
  char digits[16];
  for (std::size_t c = 0; c < challenge.clauses.size(); ++c) {
    out += c == 0 ? "[" : ",[";
    const auto clause = challenge.clauses[c];
    for (std::size_t j = 0; j < clause.size(); ++j) {
      if (j != 0)
        out.push_back(',');
      out.append(digits, std::to_chars(digits, digits + sizeof digits, clause[j]).ptr);
    }
    out.push_back(']');
  }
  return out + "]}";
}

ReadResult<Challenge> read_challenge(std::string_view text) {
  ChallengeReader reader;
  // finish runs only after a complete parse. Text after the record also fails the parse, and
  // either failure leaves its message in reader.error.
  if (!json::sax_parse(text.begin(), text.end(), &reader) || !reader.finish())
    return {std::nullopt, std::move(reader.error)};
  return {std::move(reader.challenge), {}};
}

// ---- SolutionData ------------------------------------------------------------------------------

std::string write_solution_data(const SolutionData& data) {
  // The library's default object type sorts its keys, so the output is alphabetical, starting with
  // fuel_remaining, and not in the order listed here. The reader takes any order.
  return json{
      {"solution", data.solution ? json(write_solution(*data.solution)) : json(nullptr)},
      {"saves", data.saves},
      {"fuel_used", data.fuel_used},
      {"fuel_remaining", data.fuel_remaining},
      {"signature", data.signature},
      {"memory",
       {{"current", data.memory.current}, {"total", data.memory.total}, {"max", data.memory.max}}}}
      .dump();
}

ReadResult<SolutionData> read_solution_data(std::string_view text) {
  return guarded<SolutionData>([&] {
    const json doc = parse_json(text, "struct SolutionData");
    const Fields fields(
        doc, "struct SolutionData",
        {"solution", "saves", "fuel_used", "fuel_remaining", "signature", "memory"});
    SolutionData data;
    const json& solution = fields.get("solution");
    // The solution is a complete Solution text inside a JSON string. Its reader returns an error
    // instead of throwing, and that error is repeated here with the field's name.
    if (solution.is_string()) {
      ReadResult<Solution> read = read_solution(solution.get_ref<const std::string&>());
      if (!read)
        fields.wrong("solution", read.error);
      data.solution = std::move(read.value);
    } else if (!solution.is_null()) {
      fields.wrong("solution",
                   "expected a Solution text or null, found " + Fields::describe(solution));
    }
    data.saves = fields.get_unsigned("saves");
    data.fuel_used = fields.get_unsigned("fuel_used");
    data.fuel_remaining = fields.get_signed("fuel_remaining");
    data.signature = fields.get_unsigned("signature");
    data.memory = read_memory(fields.get("memory"));
    return data;
  });
}

// ---- Solution ----------------------------------------------------------------------------------

std::string write_solution(const Solution& solution) {
  const std::uint64_t n = solution.variables.size();
  // The string starts as zeros, so only the bits of true variables have to be set below.
  std::string raw(solution_header_size + n / 8 + (n % 8 != 0), '\0');
  raw[0] = char(solution_format_version);
  for (int k = 0; k < 8; ++k)
    raw[1 + k] = char((n >> (8 * k)) & 0xff);
  // Variable i + 1 goes to bit i % 8 of packed byte i / 8, lowest bit first: {1, 0, 1} packs to
  // the single byte 5. Any nonzero value counts as 1 and reads back as 1.
  for (std::uint64_t i = 0; i < n; ++i)
    if (solution.variables[i] != 0)
      raw[solution_header_size + i / 8] |= char(1u << (i % 8));
  return base64_encode(zlib_compress(raw));
}

ReadResult<Solution> read_solution(std::string_view text) {
  return guarded<Solution>([&] {
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
      refuse("invalid Solution text: empty, expected the Base64 encoding of a compressed "
             "serialization of the solution");
    // Only the ends are trimmed; a space or line break inside the text is refused by the Base64
    // step.
    text = text.substr(first, text.find_last_not_of(space) - first + 1);

    const std::string raw = zlib_decompress(base64_decode(text));
    // A stream of fewer than 9 bytes never fixed an expected size while inflating, so it is caught
    // here, before the header is read.
    if (raw.size() < solution_header_size)
      refuse("invalid Solution text: the serialization is shorter than its header");
    if (std::uint8_t(raw[0]) != solution_format_version)
      refuse("invalid Solution text: unknown format version " +
             std::to_string(std::uint8_t(raw[0])));
    std::uint64_t n = 0;
    for (int k = 7; k >= 0; --k)
      n = n << 8 | std::uint8_t(raw[1 + k]);
    // Inflating has already refused surplus bytes, so this catches missing ones. It must precede
    // the resize below: a header that announces a huge count is refused before memory is taken for
    // it.
    if (raw.size() != solution_header_size + n / 8 + (n % 8 != 0))
      refuse("invalid Solution text: " + std::to_string(raw.size() - solution_header_size) +
             " packed bytes for " + std::to_string(n) + " variables");
    // With 10 variables the last byte uses bits 0 and 1, so the byte shifted right by 2 must be 0.
    // This leaves each assignment a single packed form.
    if (n % 8 != 0 && (std::uint8_t(raw.back()) >> (n % 8)) != 0)
      refuse("invalid Solution text: bits past the last variable are set");
    Solution solution;
    solution.variables.resize(n);
    for (std::uint64_t i = 0; i < n; ++i)
      solution.variables[i] = (std::uint8_t(raw[solution_header_size + i / 8]) >> (i % 8)) & 1;
    return solution;
  });
}

// ---- Track -------------------------------------------------------------------------------------

std::optional<std::string_view> Track::find(std::string_view key) const {
  // A linear search that returns the first match. The view refers to the stored entry, so it must
  // not be used after that entry changes or goes away.
  for (const auto& [name, value] : entries)
    if (name == key)
      return value;
  return std::nullopt;
}

namespace {

constexpr const char* track_form = "a string of the form 'key=value,key=value'";

// The form has no escapes, so a part holding ',' or '=' could not be read back as the same pair.
bool valid_track_part(std::string_view part) {
  return !part.empty() && part.find_first_of(",=") == std::string_view::npos;
}

} // namespace

std::string write_track(const Track& track) {
  std::string out;
  for (const auto& [key, value] : track.entries) {
    // The bad entry comes from the calling program and not from foreign text, hence
    // std::invalid_argument instead of a TextFault.
    if (!valid_track_part(key) || !valid_track_part(value))
      throw std::invalid_argument("track entry \"" + excerpt(key) + "=" + excerpt(value) +
                                  "\" cannot be written as " + track_form);
    // An empty output reliably marks the first pair, since every written pair adds at least three
    // characters.
    out += (out.empty() ? "" : ",") + key + "=" + value;
  }
  return out;
}

ReadResult<Track> read_track(std::string_view text) {
  return guarded<Track>([&] {
    Track track;
    // An empty text is a track without entries, matching what write_track gives for one. The loop
    // below would refuse it for lacking '='.
    if (text.empty())
      return track;
    const auto wrong = [&](std::size_t index, std::string_view why) {
      refuse("invalid track \"" + excerpt(text) + "\": expected " + track_form + " (pair " +
             std::to_string(index + 1) + " " + std::string(why) + ")");
    };
    std::size_t start = 0;
    for (std::size_t index = 0;; ++index) {
      // Without a further comma, find returns npos, and the minimum turns that into the end of the
      // text. After "a=1," the next start equals the text's length, so pair 2 is empty and is
      // refused for having no '='.
      const std::size_t comma = std::min(text.find(',', start), text.size());
      const std::string_view pair = text.substr(start, comma - start);
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos)
        wrong(index, "has no '='");
      const std::string_view key = pair.substr(0, equals);
      const std::string_view value = pair.substr(equals + 1);
      if (key.empty())
        wrong(index, "has an empty key");
      // The pair was cut at a comma and the key at the first '=', so a value can only be empty or
      // hold another '=', as in "k=a=b".
      if (!valid_track_part(value))
        wrong(index, value.empty() ? "has an empty value" : "has a second '='");
      // Looked up before the entry is added, so it is compared only with earlier pairs.
      if (track.find(key))
        wrong(index, "repeats the key \"" + excerpt(key) + "\"");
      track.entries.emplace_back(key, value);
      if (comma == text.size())
        break;
      start = comma + 1;
    }
    return track;
  });
}

} // namespace zun::satisfiability
