// DIMACS CNF reader. One pass over the text as it arrives, line by line; the first fault found
// is reported with its line number and nothing is guessed. Only what a line holds is kept: a
// comment is counted and dropped, a clause line is read word by word, and only a word or a
// header cut by the end of a piece waits for the next one.
#include "io/dimacs.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "io/decimal.hpp"
#include "io/escape.hpp"

namespace zun::host {

namespace {

using satisfiability::Literal;

constexpr std::uint64_t max_variables = std::numeric_limits<Literal>::max();

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// A word of one to seven digits at `at`, read from the eight bytes there (all of which must be
// readable): its value and length when the first of those bytes that is not a digit is the
// second to the eighth; a length of 0 otherwise (no digit, or eight in a row).
struct ShortNumber {
  std::uint32_t value = 0;
  unsigned length = 0;
};
inline ShortNumber short_number(const char* at) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  std::uint64_t bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  // A byte is a digit when its high half is 3 both as it is and plus 6. Adding 6 carries out of
  // a byte only from 0xfa and up, which is no digit, so no carry reaches a byte below the first
  // byte that is not a digit.
  const std::uint64_t not_digit =
      ((bytes & 0xf0 * ones) ^ 0x30 * ones) | (((bytes + 0x06 * ones) & 0xf0 * ones) ^ 0x30 * ones);
  if (not_digit == 0)
    return {};
  const auto length = static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
  if (length == 0)
    return {};
  // The digits' values moved to the top of the word, zero bytes (leading zeros) below them;
  // then pairs, quadruples and the eight are combined by multiplication, the first byte being
  // the most significant digit.
  std::uint64_t v = (bytes & 0x0f * ones) << (8 * (8 - length));
  v = v * 10 + (v >> 8);
  v = ((v & 0x000000ff000000ff) * (100 + (std::uint64_t{1000000} << 32)) +
       ((v >> 16) & 0x000000ff000000ff) * (1 + (std::uint64_t{10000} << 32))) >>
      32;
  return {static_cast<std::uint32_t>(v), length};
}

// The first line end (LF or CR) in [at, end), or end.
const char* line_end(const char* at, const char* end, bool has_cr) {
  if (!has_cr) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    return found != nullptr ? static_cast<const char*>(found) : end;
  }
  while (at < end && *at != '\n' && *at != '\r')
    ++at;
  return at;
}

// A word of the text as a message shows it: control characters escaped, cut after 40 bytes.
std::string shown(std::string_view word) {
  constexpr std::size_t limit = 40;
  return escaped(word.substr(0, limit)) + (word.size() > limit ? "..." : "");
}

// Splits one line into blank-separated words, in place.
class Words {
public:
  explicit Words(std::string_view line) : rest_(line) {}

  std::optional<std::string_view> next() {
    std::size_t i = 0;
    while (i < rest_.size() && is_blank(rest_[i]))
      ++i;
    if (i == rest_.size())
      return std::nullopt;
    std::size_t j = i;
    while (j < rest_.size() && !is_blank(rest_[j]))
      ++j;
    const std::string_view word = rest_.substr(i, j - i);
    rest_.remove_prefix(j);
    return word;
  }

private:
  std::string_view rest_;
};

} // namespace

DimacsReader::DimacsReader(std::string_view name, std::uint64_t size_hint)
    : name_(escaped(name)), size_hint_(size_hint) {}

template <class... Args>
bool DimacsReader::error_at(fmt::format_string<Args...> format, Args&&... args) {
  error_ = fmt::format("{}:{}: {}", name_, std::max<std::uint64_t>(line_, 1),
                       fmt::format(format, std::forward<Args>(args)...));
  return false;
}

bool DimacsReader::feed(std::string_view piece) {
  const char* at = piece.data();
  const char* const end = at + piece.size();
  // Most files have no CR at all; their lines are found by the faster search for LF alone.
  const bool has_cr = std::memchr(at, '\r', piece.size()) != nullptr;
  while (at < end && error_.empty() && !stopped_) {
    if (after_cr_) {
      after_cr_ = false;
      if (*at == '\n') {
        ++at;
        continue;
      }
    }
    if (at_line_start_) {
      ++line_;
      at_line_start_ = false;
      kind_ = LineKind::blank;
      line_bytes_ = 0;
    }
    if (!has_cr && header_seen_ && kind_ == LineKind::blank && (is_digit(*at) || *at == '-')) {
      at = read_clause_lines(at, end);
      continue;
    }
    const char* stop = line_end(at, end, has_cr);
    const bool line_ends = stop < end;
    const std::string_view line(at, static_cast<std::size_t>(stop - at));
    // A whole clause line of a piece with CR goes straight to the literals.
    const bool clause_line = line_ends && header_seen_ && kind_ == LineKind::blank &&
                             !line.empty() && (is_digit(line[0]) || line[0] == '-');
    if (!(clause_line ? read_literals(line) : take(line, line_ends)))
      break;
    if (line_ends) {
      after_cr_ = *stop == '\r';
      at_line_start_ = true;
      ++stop;
    }
    at = stop;
  }
  return error_.empty() && !stopped_;
}

// One line, or the part of it that this piece holds.
bool DimacsReader::take(std::string_view segment, bool line_ends) {
  line_bytes_ += segment.size();
  if (kind_ == LineKind::blank) {
    std::size_t first = 0;
    while (first < segment.size() && is_blank(segment[first]))
      ++first;
    if (first == segment.size())
      return check_line_length();
    segment.remove_prefix(first);
    switch (segment.front()) {
    case 'c':
      kind_ = LineKind::comment;
      break;
    case '%':
      stopped_ = true;
      return true;
    case 'p':
      kind_ = LineKind::header;
      break;
    default:
      if (!header_seen_)
        return error_at("clause before the 'p cnf' header");
      kind_ = LineKind::clause;
    }
  }
  switch (kind_) {
  case LineKind::blank:
  case LineKind::comment:
    return check_line_length();
  case LineKind::header:
    carry_.append(segment);
    if (!check_line_length())
      return false;
    if (!line_ends)
      return true;
    {
      const bool read = read_header(carry_);
      carry_.clear();
      return read;
    }
  case LineKind::clause:
    return take_literals(segment, line_ends);
  }
  return true;
}

bool DimacsReader::check_line_length() {
  if (line_bytes_ <= max_line_bytes)
    return true;
  const char* kind = kind_ == LineKind::comment  ? "comment"
                     : kind_ == LineKind::header ? "header"
                                                 : "blank";
  return error_at("a {} line of more than {} bytes", kind, max_line_bytes);
}

bool DimacsReader::take_literals(std::string_view segment, bool line_ends) {
  if (!carry_.empty()) { // a word cut by the last piece goes on up to its first blank
    std::size_t length = 0;
    while (length < segment.size() && !is_blank(segment[length]))
      ++length;
    carry_.append(segment.substr(0, length));
    segment.remove_prefix(length);
    if (carry_.size() > max_line_bytes)
      return error_at("a word of more than {} bytes ('{}')", max_line_bytes, shown(carry_));
    if (segment.empty() && !line_ends)
      return true;
    if (!read_literals(carry_))
      return false;
    carry_.clear();
  }
  if (line_ends)
    return read_literals(segment);
  std::size_t cut = segment.size();
  while (cut > 0 && !is_blank(segment[cut - 1]))
    --cut;
  if (!read_literals(segment.substr(0, cut)))
    return false;
  carry_.assign(segment.substr(cut));
  return true;
}

bool DimacsReader::read_header(std::string_view line) {
  if (header_seen_)
    return error_at("a second 'p' header (the first is on line {})", header_line_);
  Words words(line);
  std::vector<std::string_view> parts;
  while (const auto word = words.next())
    parts.push_back(*word);
  if (parts.size() != 4 || parts[0] != "p" || parts[1] != "cnf")
    return error_at("malformed header: expected 'p cnf VARIABLES CLAUSES'");
  if (!all_digits(parts[2]))
    return error_at("the variable count '{}' is not a non-negative integer", shown(parts[2]));
  const auto variables = parse_decimal(parts[2], max_variables);
  if (!variables)
    return error_at("the variable count {} is above {}, the largest variable a 32-bit literal "
                    "can name",
                    shown(parts[2]), max_variables);
  const auto clauses = parse_decimal(parts[3], std::numeric_limits<std::uint64_t>::max());
  if (!clauses)
    return error_at("the clause count '{}' is not a{} non-negative integer", shown(parts[3]),
                    all_digits(parts[3]) ? " 64-bit" : "");
  header_seen_ = true;
  header_line_ = line_;
  num_variables_ = *variables;
  declared_clauses_ = *clauses;
  // Room for 3 literals a clause (random 3-SAT's width; other widths grow the array). Every
  // literal takes at least two bytes of text, so the text bounds what a header may make us
  // reserve.
  clauses_.reserve_literals(
      static_cast<std::size_t>(std::min<std::uint64_t>(declared_clauses_, size_hint_ / 6 + 1) * 3));
  return true;
}

// The literals of whole words, scanned in place, each judged on its own: the rest of a line
// that read_clause_lines left, and the lines of files with CR line ends.
bool DimacsReader::read_literals(std::string_view words) {
  const char* at = words.data();
  const char* const end = at + words.size();
  for (;;) {
    while (at < end && is_blank(*at))
      ++at;
    if (at == end)
      return true;
    const char* const word = at;
    const bool negative = *at == '-';
    at += negative ? 1 : 0;
    const char* const digits = at;
    while (at < end && *at == '0') // leading zeros, as other readers take them
      ++at;
    // Eleven significant digits always fit; any more make the literal out of range.
    std::uint64_t magnitude = 0;
    for (const char* stop = std::min(end, at + 11); at < stop && is_digit(*at); ++at)
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(*at - '0');
    if (at < end && is_digit(*at)) {
      magnitude = ~std::uint64_t{0};
      while (at < end && is_digit(*at))
        ++at;
    }
    const std::string_view text(word, static_cast<std::size_t>(at - word));
    if (text.size() > max_line_bytes) [[unlikely]]
      return error_at("a word of more than {} bytes ('{}')", max_line_bytes, shown(text));
    if (at == digits || (at < end && !is_blank(*at))) {
      while (at < end && !is_blank(*at))
        ++at;
      return begin_clause() && error_at("'{}' is not a literal (a signed decimal integer)",
                                        shown({word, static_cast<std::size_t>(at - word)}));
    }
    if (negative && magnitude == 0)
      return begin_clause() &&
             error_at("'{}' is not a literal: 0 ends a clause and takes no sign", shown(text));
    if (!read_literal(negative, magnitude, text))
      return false;
  }
}

// Clause lines one after another, from the start of one (its first byte a digit or '-') in a
// piece without CR: this loop sees nearly every byte of a formula file. A word is taken here
// when it is a literal 1..V, or the 0 that ends a clause begun, read as a short number from eight
// bytes that lie inside the piece and followed by a blank or the line's LF; the next line is
// taken when it starts with a digit or '-'. Anything else stops the run where it is: at a line's
// start, which feed then reads as usual, or at a word, whose line read_literals goes on with.
const char* DimacsReader::read_clause_lines(const char* at, const char* const end) {
  for (;;) {
    if (end - at <= 8) // a sign and eight bytes
      break;
    const bool negative = *at == '-';
    const ShortNumber number = short_number(at + (negative ? 1 : 0));
    const char* const after = at + (negative ? 1 : 0) + number.length; // before end
    if (number.length == 0 || !(is_blank(*after) || *after == '\n'))
      break;
    const std::uint64_t magnitude = number.value;
    if (magnitude - 1 < num_variables_) {
      if (!in_clause_ && !begin_clause())
        return at;
      const auto value = static_cast<Literal>(magnitude);
      clauses_.append_literal(negative ? -value : value);
    } else if (magnitude == 0 && !negative && in_clause_) {
      clauses_.close_clause();
      in_clause_ = false;
    } else {
      break;
    }
    at = after;
    while (at < end && is_blank(*at))
      ++at;
    if (at == end)
      break;
    if (*at == '\n') {
      ++at;
      if (at == end || !(is_digit(*at) || *at == '-')) {
        at_line_start_ = true;
        return at;
      }
      ++line_;
    }
  }
  kind_ = LineKind::clause; // the rest of this line is read word by word
  return at;
}

bool DimacsReader::begin_clause() {
  if (in_clause_)
    return true;
  if (clauses_.size() == declared_clauses_)
    return error_at("more clauses than the {} declared in the header", declared_clauses_);
  in_clause_ = true;
  clause_line_ = line_;
  return true;
}

bool DimacsReader::read_literal(bool negative, std::uint64_t magnitude, std::string_view word) {
  if (!begin_clause())
    return false;
  if (magnitude > num_variables_)
    return error_at("literal {} is out of range: the header declares {} variable{}", shown(word),
                    num_variables_, num_variables_ == 1 ? "" : "s");
  if (magnitude == 0) {
    clauses_.close_clause();
    in_clause_ = false;
    return true;
  }
  const auto value = static_cast<Literal>(magnitude);
  clauses_.append_literal(negative ? -value : value);
  return true;
}

DimacsResult DimacsReader::finish() {
  if (error_.empty() && !stopped_ && !carry_.empty()) { // the last line had no line end
    if (kind_ == LineKind::header)
      read_header(carry_);
    else
      read_literals(carry_);
    carry_.clear();
  }
  if (error_.empty()) {
    if (!header_seen_)
      error_at("no 'p cnf' header");
    else if (in_clause_)
      error_at("the clause that starts on line {} does not end with 0", clause_line_);
    else if (clauses_.size() != declared_clauses_)
      error_at("the header declares {} clauses but {} {} present", declared_clauses_,
               clauses_.size(), clauses_.size() == 1 ? "is" : "are");
  }
  if (!error_.empty())
    return Failure{exit_bad_input, std::move(error_)};
  satisfiability::Challenge challenge;
  challenge.num_variables = num_variables_;
  challenge.clauses = std::move(clauses_);
  return challenge;
}

Failure DimacsReader::fail_source(std::string_view what, bool at_line, bool out_of_memory) {
  const int status = out_of_memory ? exit_system : exit_bad_input;
  if (at_line)
    return failure(status, "{}:{}: {}", name_, std::max<std::uint64_t>(line_, 1), what);
  return failure(status, "{}: {}", name_, what);
}

DimacsResult parse_dimacs(std::string_view text, std::string_view name) {
  DimacsReader reader(name, text.size());
  reader.feed(text);
  return reader.finish();
}

DimacsResult read_dimacs(TextStream& stream, DimacsReader& reader) {
  try {
    for (std::string_view piece; !(piece = stream.next()).empty();)
      if (!reader.feed(piece))
        return reader.finish();
    if (stream.failed()) {
      return reader.fail_source(stream.error(), stream.over_limit(), stream.out_of_memory());
    }
    return reader.finish();
  } catch (const std::bad_alloc&) {
    return reader.fail_source("not enough memory for the formula", true, true);
  }
}

DimacsResult read_dimacs_file(const std::string& path, const InputLimits& limits) {
  Result<std::unique_ptr<TextStream>> stream = TextStream::open(path, limits);
  if (!stream)
    return std::move(stream).failure();
  DimacsReader reader((*stream)->name(), (*stream)->size_hint());
  return read_dimacs(**stream, reader);
}

} // namespace zun::host
