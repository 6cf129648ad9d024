#include "sweep/temporary_instance.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "io/challenge_writer.hpp"
#include "io/decimal.hpp"

namespace zun::host {

namespace {

constexpr std::string_view name_prefix = "zun-instance-";

// This host's name as it goes into a file name: letters, digits, '.' and '_' kept, the rest
// '_' (a '-' would blur where the process id starts).
std::string host_part() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
    return "host";
  std::string part(name);
  for (char& c : part)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_'))
      c = '_';
  return part;
}

// "zun-instance-HOST-" with this host's name.
std::string own_prefix() {
  return fmt::format("{}{}-", name_prefix, host_part());
}

} // namespace

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

TemporaryInstance::~TemporaryInstance() {
  if (!path_.empty())
    unlink(path_.c_str());
}

const std::string& TemporaryInstance::write(const satisfiability::Challenge& challenge,
                                            const satisfiability::Difficulty& difficulty) {
  const std::string folder = temporary_folder();
  std::string path = fmt::format("{}/{}{}-XXXXXX.cnf", folder, own_prefix(), getpid());
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0)
    throw std::runtime_error(fmt::format("cannot make a temporary instance in {} (TMPDIR): {}; "
                                         "set TMPDIR to a folder this user can write",
                                         folder, std::strerror(errno)));
  path_ = path;
  std::FILE* out = fdopen(fd, "w");
  const bool written = out != nullptr && write_dimacs(out, challenge, difficulty);
  const int fault = errno;
  if (out == nullptr)
    close(fd);
  if (out == nullptr || std::fclose(out) != 0 || !written)
    throw std::runtime_error(fmt::format("cannot write the temporary instance {}: {}", path,
                                         std::strerror(written ? errno : fault)));
  return path_;
}

void remove_abandoned_instances() {
  const std::string folder = temporary_folder();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return;
  const std::string prefix = own_prefix();
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !name.ends_with(".cnf"))
      continue;
    const std::string_view rest = name.substr(prefix.size());
    const auto pid = parse_decimal(rest.substr(0, rest.find('-')), 1u << 22);
    if (!pid || *pid == 0 || kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH)
      continue; // its process still runs (or cannot be told apart from one that does)
    const std::string path = fmt::format("{}/{}", folder, name);
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
      unlink(path.c_str());
  }
  closedir(dir);
}

} // namespace zun::host
