#include "io/output_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zun::host {

std::string write_output(const std::string& path, const std::function<bool(std::FILE*)>& write) {
  if (path.empty() || path == "-")
    return write(stdout) ? ""
                         : fmt::format("cannot write to standard output: {}", std::strerror(errno));
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0)
    return fmt::format("cannot create a file beside {}: {}", path, std::strerror(errno));
  std::FILE* out = fdopen(fd, "w");
  if (out == nullptr) {
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    return fmt::format("cannot write {}: {}", path, std::strerror(error));
  }
  // mkstemp makes the file private; give it the mode a newly created file would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const bool written = write(out);
  const int error = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    unlink(temporary.c_str());
    return fmt::format("cannot write {}: {}", path, std::strerror(written ? errno : error));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    unlink(temporary.c_str());
    return fmt::format("cannot write {}: {}", path, std::strerror(rename_error));
  }
  return "";
}

} // namespace zun::host
