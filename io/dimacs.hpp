// DIMACS CNF reader: the formula files users already have, plain, gzip- or xz-compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::host {

// A formula read from DIMACS text, or the first thing wrong with the text.
struct DimacsResult {
  std::optional<satisfiability::Challenge> challenge; // seed left all zero
  std::string error;                                  // "NAME:LINE: what is wrong" when absent
};

// Parses DIMACS CNF text. name is the file name used in error messages.
//
// Accepted: comment lines ('c' as the first non-blank character) anywhere, one "p cnf V C" header
// with any blanks between its words, clauses that span lines or share one, CRLF line ends, and the
// trailer of the classic benchmark sets: reading stops at a line that starts with '%', so the
// stray "0" after it does not become an empty clause. The header must precede the first clause,
// V must fit a 32-bit literal, every literal must name a variable 1..V, every clause must end
// with 0, and exactly C clauses must be present.
DimacsResult parse_dimacs(std::string_view text, std::string_view name);

// The whole content of a file, gzip- or xz-compressed or plain (told apart by its first bytes; "-"
// is standard input), or why it could not be read.
struct TextResult {
  std::optional<std::string> text;
  std::string error; // "NAME: cannot ...", when text is absent
};
TextResult read_text_file(const std::string& path);

// read_text_file, then parse_dimacs.
DimacsResult read_dimacs_file(const std::string& path);

} // namespace zun::host
