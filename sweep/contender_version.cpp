/*
 * Runs a contender's program with --version to learn its version, and writes a command's words
 * back as one line. A failed start, a timeout or a non-zero exit gives nullopt, as does an
 * exception from run_contender.
 */
#include "sweep/contender_version.hpp"

#include <sys/wait.h>

#include <string_view>

#include "sweep/contender.hpp"

namespace zun::host {

namespace {

constexpr std::size_t version_bytes = 200;

std::optional<std::string> first_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string line;
    // The cast keeps bytes from 0x80 up, as in UTF-8, which a signed char would make negative.
    for (char c : text.substr(0, end))
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
        line += c;
    const std::size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) {
      line = line.substr(start, version_bytes);
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
      return line;
    }
    // Without a final newline end is the text's size, so end + 1 must be capped.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> probe_version(const std::vector<std::string>& command) {
  if (command.empty())
    return std::nullopt;
  try {
    const ContenderEnd end =
        run_contender({command[0], "--version"}, version_timeout_seconds, 64 << 10);
    if (!end.start_error.empty() || end.timed_out || !WIFEXITED(end.wait_status) ||
        WEXITSTATUS(end.wait_status) != 0)
      return std::nullopt;
    if (auto line = first_line(end.output))
      return line;
    return first_line(end.error_tail);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string command_text(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty())
      text += ' ';
    // An empty word is quoted too, or it would vanish when the line is split.
    if (!word.empty() && word.find_first_of(" \t'\"\\") == std::string::npos) {
      text += word;
      continue;
    }
    // In single quotes everything stands as it is, but a single quote itself.
    text += '\'';
    // A single quote closes the string, stands escaped and reopens it: it's becomes 'it'\''s'.
    for (char c : word)
      text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += '\'';
  }
  return text;
}

} // namespace zun::host
