// DIMACS CNF reader. One pass over the text, line by line; the first fault found is reported
// with its line number and nothing is guessed.
#include "io/dimacs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "io/decimal.hpp"
#include "io/decompress.hpp"

namespace zun::host {

namespace {

using satisfiability::Challenge;
using satisfiability::Clause;
using satisfiability::Literal;

constexpr std::uint64_t max_variables = std::numeric_limits<Literal>::max();

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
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

class Reader {
public:
  explicit Reader(std::string_view name) : name_(name) {}

  DimacsResult run(std::string_view text) {
    text_size_ = text.size();
    std::size_t line_start = 0;
    while (line_start < text.size() && !stopped_) {
      const std::size_t end = text.find('\n', line_start);
      const std::size_t line_end = end == std::string_view::npos ? text.size() : end;
      ++line_;
      if (!read_line(text.substr(line_start, line_end - line_start)))
        return fail();
      line_start = line_end + 1;
    }
    if (!finish())
      return fail();
    DimacsResult result;
    result.challenge.emplace();
    result.challenge->num_variables = num_variables_;
    result.challenge->clauses = std::move(clauses_);
    return result;
  }

private:
  template <class... Args>
  bool error_at(std::uint64_t line, fmt::format_string<Args...> format, Args&&... args) {
    error_ = fmt::format("{}:{}: {}", name_, std::max<std::uint64_t>(line, 1),
                         fmt::format(format, std::forward<Args>(args)...));
    return false;
  }

  DimacsResult fail() { return DimacsResult{std::nullopt, std::move(error_)}; }

  bool read_line(std::string_view line) {
    std::size_t first = 0;
    while (first < line.size() && is_blank(line[first]))
      ++first;
    if (first == line.size() || line[first] == 'c')
      return true;
    if (line[first] == '%') {
      stopped_ = true;
      return true;
    }
    if (line[first] == 'p')
      return read_header(line);
    if (!header_seen_)
      return error_at(line_, "clause before the 'p cnf' header");
    return read_literals(line);
  }

  bool read_header(std::string_view line) {
    if (header_seen_)
      return error_at(line_, "a second 'p' header (the first is on line {})", header_line_);
    Words words(line);
    std::vector<std::string_view> parts;
    while (const auto word = words.next())
      parts.push_back(*word);
    if (parts.size() != 4 || parts[0] != "p" || parts[1] != "cnf")
      return error_at(line_, "malformed header: expected 'p cnf VARIABLES CLAUSES'");
    if (!all_digits(parts[2]))
      return error_at(line_, "the variable count '{}' is not a non-negative integer", parts[2]);
    const auto variables = parse_decimal(parts[2], max_variables);
    if (!variables)
      return error_at(line_,
                      "the variable count {} is above {}, the largest variable a 32-bit "
                      "literal can name",
                      parts[2], max_variables);
    const auto clauses = parse_decimal(parts[3], std::numeric_limits<std::uint64_t>::max());
    if (!clauses)
      return error_at(line_, "the clause count '{}' is not a{} non-negative integer", parts[3],
                      all_digits(parts[3]) ? " 64-bit" : "");
    header_seen_ = true;
    header_line_ = line_;
    num_variables_ = *variables;
    declared_clauses_ = *clauses;
    // Room for 3 literals a clause (random 3-SAT's width; other widths grow the array). Every
    // literal takes at least two bytes of text, so the text bounds what a header may make us
    // reserve.
    clauses_.reserve_literals(static_cast<std::size_t>(
        std::min<std::uint64_t>(declared_clauses_, text_size_ / 6 + 1) * 3));
    return true;
  }

  // The literals of one line, scanned in place: this loop sees every byte of a formula file.
  bool read_literals(std::string_view line) {
    const char* at = line.data();
    const char* const end = at + line.size();
    for (;;) {
      while (at < end && is_blank(*at))
        ++at;
      if (at == end)
        return true;
      const char* const word = at;
      const bool negative = *at == '-';
      at += negative ? 1 : 0;
      const char* const digits = at;
      // Eleven digits always fit; any more make the literal out of range whatever they are.
      std::uint64_t magnitude = 0;
      for (const char* stop = std::min(end, digits + 11); at < stop && is_digit(*at); ++at)
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*at - '0');
      if (at < end && is_digit(*at)) {
        magnitude = ~std::uint64_t{0};
        while (at < end && is_digit(*at))
          ++at;
      }
      if (at == digits || (at < end && !is_blank(*at))) {
        while (at < end && !is_blank(*at))
          ++at;
        return begin_clause() &&
               error_at(line_, "'{}' is not a literal (a signed decimal integer)",
                        std::string_view(word, static_cast<std::size_t>(at - word)));
      }
      if (!read_literal(negative, magnitude, {word, static_cast<std::size_t>(at - word)}))
        return false;
    }
  }

  bool begin_clause() {
    if (in_clause_)
      return true;
    if (clauses_.size() == declared_clauses_)
      return error_at(line_, "more clauses than the {} declared in the header", declared_clauses_);
    in_clause_ = true;
    clause_line_ = line_;
    return true;
  }

  bool read_literal(bool negative, std::uint64_t magnitude, std::string_view word) {
    if (!begin_clause())
      return false;
    if (magnitude > num_variables_)
      return error_at(line_, "literal {} is out of range: the header declares {} variable{}", word,
                      num_variables_, num_variables_ == 1 ? "" : "s");
    if (magnitude == 0) {
      clauses_.push_back(clause_);
      clause_.clear();
      in_clause_ = false;
      return true;
    }
    const auto value = static_cast<Literal>(magnitude);
    clause_.push_back(negative ? -value : value);
    return true;
  }

  bool finish() {
    if (!header_seen_)
      return error_at(line_, "no 'p cnf' header");
    if (in_clause_)
      return error_at(line_, "the clause that starts on line {} does not end with 0", clause_line_);
    if (clauses_.size() != declared_clauses_)
      return error_at(line_, "the header declares {} clauses but {} {} present", declared_clauses_,
                      clauses_.size(), clauses_.size() == 1 ? "is" : "are");
    return true;
  }

  std::string_view name_;
  std::size_t text_size_ = 0;
  std::string error_;
  std::uint64_t line_ = 0; // current line, 1-based
  bool stopped_ = false;   // a '%' line ended the formula
  bool header_seen_ = false;
  std::uint64_t header_line_ = 0;
  std::uint64_t num_variables_ = 0;
  std::uint64_t declared_clauses_ = 0;
  satisfiability::FlatClauses clauses_;
  Clause clause_;                 // literals of the clause being read
  bool in_clause_ = false;        // a clause has begun and its 0 is still to come
  std::uint64_t clause_line_ = 0; // line on which the current clause began
};

} // namespace

DimacsResult parse_dimacs(std::string_view text, std::string_view name) {
  return Reader(name).run(text);
}

TextResult read_text_file(const std::string& path) {
  const bool from_stdin = path == "-";
  const std::string name = from_stdin ? "<stdin>" : path;
  const int fd = from_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {std::nullopt, fmt::format("{}: cannot open: {}", name, std::strerror(errno))};
  std::string text;
  std::string error;
  try {
    constexpr std::size_t chunk = 1 << 20;
    for (;;) {
      const std::size_t used = text.size();
      text.resize(used + chunk);
      const ssize_t got = read(fd, text.data() + used, chunk);
      text.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        error = fmt::format("cannot read: {}", std::strerror(errno));
      if (got <= 0)
        break;
    }
  } catch (const std::bad_alloc&) {
    error = "cannot read: not enough memory for the file";
  }
  if (!from_stdin)
    close(fd);
  if (error.empty())
    decompress(text, error);
  if (!error.empty())
    return {std::nullopt, fmt::format("{}: {}", name, error)};
  return {std::move(text), {}};
}

DimacsResult read_dimacs_file(const std::string& path) {
  TextResult read = read_text_file(path);
  if (!read.text)
    return {std::nullopt, std::move(read.error)};
  return parse_dimacs(*read.text, path == "-" ? "<stdin>" : path);
}

} // namespace zun::host
