#include "runtime/child_processes.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zun::host {

namespace {

// The parent of process pid, from the fourth field of /proc/PID/stat (after the name, which is
// in parentheses and may hold anything); -1 when the process is gone.
pid_t parent_of(const char* pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos)
    return -1;
  std::istringstream rest(stat.substr(name_end + 1));
  char state = 0;
  long parent = -1;
  rest >> state >> parent;
  return rest ? static_cast<pid_t>(parent) : -1;
}

} // namespace

void become_subreaper() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

namespace {

// The children of each thread of this process, from /proc/self/task/TID/children; nothing when
// the kernel does not keep those lists.
std::optional<std::vector<pid_t>> children_of_threads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr)
    return std::nullopt;
  std::vector<pid_t> children;
  bool listed = false;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
      continue;
    std::ifstream in(fmt::format("/proc/self/task/{}/children", entry->d_name));
    listed = listed || in.is_open();
    for (long child = 0; in >> child;)
      children.push_back(static_cast<pid_t>(child));
  }
  closedir(tasks);
  if (!listed)
    return std::nullopt;
  return children;
}

// The same by every process's parent, for kernels without the lists.
std::vector<pid_t> children_by_parent() {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr)
    return children;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    const char* name = entry->d_name;
    if (name[0] < '1' || name[0] > '9' || std::strspn(name, "0123456789") != std::strlen(name))
      continue;
    if (parent_of(name) == self)
      children.push_back(static_cast<pid_t>(std::atol(name)));
  }
  closedir(proc);
  return children;
}

} // namespace

std::vector<pid_t> child_processes() {
  if (auto children = children_of_threads())
    return std::move(*children);
  return children_by_parent();
}

void end_adopted_children(const std::vector<pid_t>& known) {
  // Each round ends the children there are; what they leave is adopted before their end can be
  // reaped, so the next round finds it. A tree that keeps forking is cut down round by round.
  constexpr int max_rounds = 10000;
  for (int round = 0; round < max_rounds; ++round) {
    std::vector<pid_t> adopted;
    for (const pid_t child : child_processes())
      if (std::find(known.begin(), known.end(), child) == known.end())
        adopted.push_back(child);
    if (adopted.empty())
      return;
    for (const pid_t child : adopted)
      kill(child, SIGKILL);
    for (const pid_t child : adopted)
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
}

namespace {

// A system error whose text goes on after the system's own.
class ExplainedError : public std::system_error {
public:
  ExplainedError(int fault, const std::string& text)
      : std::system_error(fault, std::generic_category()), text_(text) {}
  const char* what() const noexcept override { return text_.c_str(); }

private:
  std::string text_;
};

} // namespace

void throw_fork_failure(int fault, const std::string& what) {
  rlimit limit{};
  if (fault == EAGAIN && getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    throw ExplainedError(fault, fmt::format("{}: {}: the limit on processes of this user (ulimit "
                                            "-u, RLIMIT_NPROC) is {}; raise it, or run fewer at "
                                            "once (--jobs, --portfolio)",
                                            what, std::strerror(fault), limit.rlim_cur));
  throw std::system_error(fault, std::generic_category(), what);
}

} // namespace zun::host
