// DIMACS CNF reader: the formula files users already have, plain or compressed, read as they
// stream in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"
#include "io/text_stream.hpp"

namespace zun::host {

// A formula read from DIMACS text (seed left all zero), or the first thing wrong with the text:
// "NAME:LINE: what is wrong", bad input, or a system failure when the host had no memory for the
// formula (not the file's fault).
using DimacsResult = Result<satisfiability::Challenge>;

// The longest comment, blank or header line, and the longest word, the reader takes: what holds
// no clause is not worth the memory of a longer line (a clause line may be of any length).
inline constexpr std::size_t max_line_bytes = std::size_t{1} << 20;

// Reads DIMACS CNF text handed over in pieces of any size.
//
// Accepted: comment lines ('c' as the first non-blank character) anywhere, one "p cnf V C" header
// with any blanks between its words, clauses that span lines or share one, LF, CRLF or CR line
// ends, a UTF-8 byte-order mark before the text (dropped by TextStream), literals with leading
// zeros (0007 is 7), and the trailer of the classic benchmark sets: reading stops at a line that
// starts with '%', so the stray "0" after it does not become an empty clause. The header must
// precede the first clause, V must fit a 32-bit literal, every literal must name a variable
// 1..V (a 0 ends a clause and takes no sign), every clause must end with 0, and exactly C
// clauses must be present.
class DimacsReader {
public:
  // size_hint: the text's length when known (0 otherwise), which bounds what the header may
  // make the reader reserve.
  explicit DimacsReader(std::string_view name, std::uint64_t size_hint = 0);

  // Takes the next piece of text. False once no more is wanted: a fault was found, or a '%'
  // line ended the formula.
  bool feed(std::string_view piece);

  // After the last piece: the formula, or the first fault.
  DimacsResult finish();

  // The reader's source failed: "NAME:LINE: what" at the line reached, or "NAME: what"; bad
  // input, or a system failure when out_of_memory.
  Failure fail_source(std::string_view what, bool at_line, bool out_of_memory = false);

private:
  enum class LineKind { blank, comment, header, clause };

  bool take(std::string_view segment, bool line_ends);
  bool take_literals(std::string_view segment, bool line_ends);
  bool check_line_length();
  bool read_header(std::string_view line);
  const char* read_clause_lines(const char* at, const char* end);
  bool read_literals(std::string_view words);
  bool begin_clause();
  bool read_literal(bool negative, std::uint64_t magnitude, std::string_view word);
  template <class... Args> bool error_at(fmt::format_string<Args...> format, Args&&... args);

  std::string name_;
  std::uint64_t size_hint_;
  std::string error_;
  std::uint64_t line_ = 0;    // current line, 1-based
  bool at_line_start_ = true; // the next byte starts a line
  bool after_cr_ = false;     // the last line ended with CR: a LF next belongs to it
  LineKind kind_ = LineKind::blank;
  std::uint64_t line_bytes_ = 0; // bytes of the current line so far
  std::string carry_;            // the header line, or the word of a clause line, cut by a piece
  bool stopped_ = false;         // a '%' line ended the formula
  bool header_seen_ = false;
  std::uint64_t header_line_ = 0;
  std::uint64_t num_variables_ = 0;
  std::uint64_t declared_clauses_ = 0;
  satisfiability::FlatClauses clauses_; // the literals of a clause begun are appended as read
  bool in_clause_ = false;              // a clause has begun and its 0 is still to come
  std::uint64_t clause_line_ = 0;       // line on which the current clause began
};

// Parses DIMACS CNF text held whole. name is the file name used in error messages.
DimacsResult parse_dimacs(std::string_view text, std::string_view name);

// Reads the rest of a stream as DIMACS, after the pieces already given to reader.
DimacsResult read_dimacs(TextStream& stream, DimacsReader& reader);

// A DIMACS file, plain or compressed ("-" is standard input), read as it streams in.
DimacsResult read_dimacs_file(const std::string& path, const InputLimits& limits = {});

} // namespace zun::host
