#include "io/output_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zun::host {

namespace {

Failure cannot_write(const std::string& path, int error) {
  return failure(exit_system, "cannot write {}: {}", path, std::strerror(error));
}

// Where path leads through its symbolic links (a relative link is read from the link's folder),
// whether or not the last step exists; nothing, with errno set, for a loop or an unreadable link.
std::optional<std::string> follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
      return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (!target.empty() && target.front() != '/' && slash != std::string::npos)
      target = path.substr(0, slash + 1) + target;
    path = std::move(target);
  }
  errno = ELOOP;
  return std::nullopt;
}

// Runs write on the stream of fd, which it closes.
Result<void> write_stream(int fd, const std::string& path,
                          const std::function<bool(std::FILE*)>& write) {
  std::FILE* out = fdopen(fd, "w");
  if (out == nullptr) {
    const int error = errno;
    close(fd);
    return cannot_write(path, error);
  }
  errno = 0;
  const bool written = write(out);
  const int error = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed)
    return cannot_write(path, !written && error != 0 ? error : errno);
  return {};
}

Result<void> write_then_rename(const std::string& path, std::optional<mode_t> existing_mode,
                               const std::function<bool(std::FILE*)>& write) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0)
    return failure(exit_system, "cannot create a file beside {}: {}", path, std::strerror(errno));
  // mkstemp makes the file private; give it the mode the file had, or a new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, existing_mode ? *existing_mode & 07777 : 0666 & ~mask);
  if (Result<void> written = write_stream(fd, path, write); !written) {
    unlink(temporary.c_str());
    return written;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return cannot_write(path, error);
  }
  return {};
}

// A device or FIFO, written where it is: renaming a file over it would replace the node.
Result<void> write_in_place(const std::string& path, const std::function<bool(std::FILE*)>& write) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return cannot_write(path, errno);
  // Replaced by a file since it was looked at: that file is not to be written half over.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    close(fd);
    return write_then_rename(path, info.st_mode, write);
  }
  return write_stream(fd, path, write);
}

} // namespace

Result<void> write_output(const std::string& path, const std::function<bool(std::FILE*)>& write) {
  if (path.empty() || path == "-") {
    if (write(stdout))
      return {};
    return failure(exit_system, "cannot write to standard output: {}", std::strerror(errno));
  }
  const std::optional<std::string> target = follow_links(path);
  if (!target)
    return cannot_write(path, errno);
  struct stat info {};
  if (stat(target->c_str(), &info) != 0) {
    if (errno != ENOENT)
      return cannot_write(path, errno);
    return write_then_rename(*target, std::nullopt, write);
  }
  if (S_ISREG(info.st_mode))
    return write_then_rename(*target, info.st_mode, write);
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode))
    return write_in_place(*target, write);
  return failure(exit_system, "cannot write {}: it is a {}, not a file", path,
                 S_ISDIR(info.st_mode) ? "directory" : "socket");
}

} // namespace zun::host
