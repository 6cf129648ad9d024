#include "sweep/owned_temporaries.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "io/decimal.hpp"

namespace zun::host {

namespace {

// The kinds a sweep makes (sweep/temporary_instance.cpp, sweep/plain_copies.cpp).
constexpr std::string_view sweep_kinds[] = {"instance", "plain"};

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

// "zun-KIND-HOST-" with this host's name.
std::string own_prefix(std::string_view kind) {
  return fmt::format("zun-{}-{}-", kind, host_part());
}

bool owner_gone(std::string_view after_prefix) {
  const auto pid = parse_decimal(after_prefix.substr(0, after_prefix.find('-')), 1u << 22);
  // A process that still runs, or one that cannot be told apart from one that does, keeps it.
  return pid && *pid != 0 && kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH;
}

// The regular files of this user in the folder at fd (taken), then the folder itself: what
// else it holds keeps it.
void remove_folder(int parent, const char* name, int fd) {
  if (DIR* dir = fdopendir(fd)) {
    while (const dirent* entry = readdir(dir)) {
      struct stat info {};
      if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
          info.st_uid == geteuid())
        unlinkat(fd, entry->d_name, 0);
    }
    closedir(dir);
  } else {
    close(fd);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

std::string owned_temporary_template(std::string_view kind, std::string_view suffix) {
  return fmt::format("{}/{}{}-XXXXXX{}", temporary_folder(), own_prefix(kind), getpid(), suffix);
}

void remove_abandoned_temporaries() {
  const std::string folder = temporary_folder();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return;
  const int parent = dirfd(dir);
  std::string prefixes[std::size(sweep_kinds)];
  for (std::size_t i = 0; i < std::size(sweep_kinds); ++i)
    prefixes[i] = own_prefix(sweep_kinds[i]);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    bool abandoned = false;
    for (const std::string& prefix : prefixes)
      abandoned |= name.starts_with(prefix) && owner_gone(name.substr(prefix.size()));
    if (!abandoned)
      continue;
    struct stat info {};
    if (fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != geteuid())
      continue;
    if (S_ISREG(info.st_mode)) {
      unlinkat(parent, entry->d_name, 0);
    } else if (S_ISDIR(info.st_mode)) {
      const int fd = openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0)
        remove_folder(parent, entry->d_name, fd);
    }
  }
  closedir(dir);
}

} // namespace zun::host
