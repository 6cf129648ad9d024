/*
 * Tells a command, before it writes, whether a named output would destroy data. One check compares
 * the output with the command's inputs, the other asks whether another process holds a lock on it.
 * Both return a finished refusal text, or an empty string when they find no objection, so a caller
 * can run them in turn and stop at the first text. Neither creates or changes the file.
 */
#include "cli/output_guard.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "io/escape.hpp"

namespace zun::cli {

namespace {

bool standard_output(const std::string& path) {
  return path.empty() || path == "-";
}

// Where a path leads, its links followed as far as they exist.
std::string resolved(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(path, ignored);
  return ignored ? path : absolute.string();
}

} // namespace

std::string output_is_input(const std::string& option, const std::string& output,
                            const std::vector<std::string>& inputs) {
  if (standard_output(output))
    return "";
  struct stat out {};
  // stat follows links, so a link to an input shows that input's device and inode. If it fails, no
  // inode exists to compare and resolved paths are used instead.
  const bool exists = stat(output.c_str(), &out) == 0;
  const std::string where = exists ? "" : resolved(output);
  for (const std::string& input : inputs) {
    struct stat in {};
    const bool same =
        exists ? stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino
               : !standard_output(input) && resolved(input) == where;
    if (same)
      return fmt::format("{} {} is {}, which this command reads; writing it would destroy it: "
                         "name another file",
                         option, host::escaped(output),
                         input == output ? "one of its inputs"
                                         : "the input " + host::escaped(input));
  }
  return "";
}

std::string output_in_use(const std::string& option, const std::string& output) {
  if (standard_output(output))
    return "";
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  const int fd = open(output.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return ""; // none yet, or not readable: the write says what is wrong
  struct stat info {};
  // A shared lock is refused only while an exclusive one is held. Checking for EWOULDBLOCK keeps
  // other flock errors from counting as "in use".
  const bool locked = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  if (!locked)
    return "";
  return fmt::format("{} {} is in use: a running zun bench (a task of the sweep) holds its lock "
                     "and appends to it; wait for it to end, or name another file",
                     option, host::escaped(output));
}

} // namespace zun::cli
