/*
 * Checks the DIMACS reader on arbitrary bytes and returns an empty string or the first broken
 * property. The input is parsed whole: an accepted formula must have its literals in range, and an
 * error must name a real line. The same text is then read in small pieces and must give the same
 * outcome. Input that starts like a compressed file also goes through the file reader, by way of
 * an in-memory file. Later steps run only while no failure has been found.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "checks.hpp"
#include "io/dimacs.hpp"

namespace zun::fuzz {

namespace {

constexpr std::string_view name = "fuzz.cnf";

// "fuzz.cnf:LINE: what", LINE between 1 and the text's last line (one past a final line feed).
std::string check_error_names_a_line(const std::string& error, std::string_view text) {
  const std::string prefix = std::string(name) + ":";
  if (error.rfind(prefix, 0) != 0)
    return "the error does not start with the file name: " + error;
  std::size_t end = prefix.size();
  while (end < error.size() && error[end] >= '0' && error[end] <= '9')
    ++end;
  // Any number of 19 digits fits in 64 bits, so the limit keeps strtoull from overflowing.
  if (end == prefix.size() || error.compare(end, 2, ": ") != 0 || end - prefix.size() > 19)
    return "the error names no line: " + error;
  const std::uint64_t line = std::strtoull(error.c_str() + prefix.size(), nullptr, 10);
  std::uint64_t lines = 1; // line ends are LF, CR, and CR LF as one
  // "a\r\nb\n" counts as 3 lines: the CR before an LF adds nothing, and each LF adds one to the
  // starting 1.
  for (std::size_t i = 0; i < text.size(); ++i)
    lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
                 ? 1
                 : 0;
  if (line < 1 || line > lines)
    return "the error names line " + std::to_string(line) + " of a text of " +
           std::to_string(lines) + " lines";
  return {};
}

std::string check_formula(const satisfiability::Challenge& challenge) {
  if (challenge.num_variables > 0x7fffffffu)
    return "num_variables above the largest 32-bit literal";
  // The literal is widened to 64 bits before abs because the lowest 32-bit value has no 32-bit
  // absolute value.
  for (const auto& clause : challenge.clauses)
    for (std::int32_t lit : clause)
      if (lit == 0 || static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(lit))) >
                          challenge.num_variables)
        return "an accepted formula holds literal " + std::to_string(lit);
  return {};
}

// The file reader on the bytes as a file of their own (compressed or plain, as its first bytes
// say).
std::string check_file_reader(Bytes input) {
  const int fd = memfd_create("fuzz.cnf", 0);
  if (fd < 0)
    return {};
  std::size_t written = 0;
  // write may take fewer bytes than asked. Stopping on an error leaves a shorter file, on which
  // the same properties must hold.
  while (written < input.size()) {
    const ssize_t n = write(fd, input.data() + written, input.size() - written);
    if (n <= 0)
      break;
    written += static_cast<std::size_t>(n);
  }
  // Opening this path starts a new file description at offset 0, although fd itself stands at the
  // end after the writes. fd must stay open until the read is done.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const host::DimacsResult result = host::read_dimacs_file(path);
  close(fd);
  if (result)
    return check_formula(*result);
  if (result.failure().message.rfind(path + ":", 0) != 0)
    return "a file error does not start with the file name: " + result.failure().message;
  return {};
}

} // namespace

// The reader fed in small pieces, as a stream hands them over, must read what it reads whole.
std::string check_pieces(std::string_view text, const host::DimacsResult& whole) {
  // The size runs from 1 to 7 with the text's length: 10 bytes are fed as 4, 4 and 2, since substr
  // shortens the last piece.
  const std::size_t size = 1 + text.size() % 7;
  host::DimacsReader reader(name);
  for (std::size_t at = 0; at < text.size() && reader.feed(text.substr(at, size)); at += size) {
  }
  const host::DimacsResult pieces = reader.finish();
  const auto error_of = [](const host::DimacsResult& read) {
    return read ? std::string() : read.failure().message;
  };
  if (pieces.has_value() != whole.has_value() || error_of(pieces) != error_of(whole))
    return "in pieces of " + std::to_string(size) + ": " + error_of(pieces) +
           " / whole: " + error_of(whole);
  if (whole && (pieces->clauses != whole->clauses || pieces->num_variables != whole->num_variables))
    return "in pieces of " + std::to_string(size) + " the formula differs";
  return {};
}

std::string check_dimacs(Bytes input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const host::DimacsResult result = host::parse_dimacs(text, name);
  std::string failure =
      result ? check_formula(*result) : check_error_names_a_line(result.failure().message, text);
  if (failure.empty())
    failure = check_pieces(text, result);
  if (failure.empty() &&
      host::compression_of(text.substr(0, host::magic_size)) != host::Compression::none)
    failure = check_file_reader(input);
  return failure;
}

} // namespace zun::fuzz
