// A contender's version as a researcher would quote it: the first line its program prints for
// `PROGRAM --version`, asked once per sweep, where it answers within a few seconds with exit
// status 0; an answer given on the command line (--solver-version NAME=TEXT) takes its place.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zun::host {

// How long a program has to answer --version.
inline constexpr double version_timeout_seconds = 5;

// The first non-blank line of what command[0] --version prints on standard output (else on
// standard error), without control characters and cut to 200 bytes; nothing when it cannot be
// run, does not exit with status 0 in time, or prints nothing.
std::optional<std::string> probe_version(const std::vector<std::string>& command);

// The words of a command as one line: a word with blanks, quotes or backslashes quoted so that
// the command splits back into the same words.
std::string command_text(const std::vector<std::string>& words);

} // namespace zun::host
