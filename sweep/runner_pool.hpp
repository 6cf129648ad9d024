// A pool of runner processes: each task runs in a runner, which sends its answer back on a pipe.
// Runners are forked by the caller itself for each task (a task's body), or are those of a fork
// server made before the caller grew, each taking one task after another (a task's request), so
// that a long sweep's cost per run stays flat. The calling process stays single-threaded, so
// forking from it is safe; a runner ends with it (PR_SET_PDEATHSIG), so a killed caller leaves no
// task going.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zun::host {

class ForkServer;

// What a task does in its runner: the bytes it sends back.
using TaskBody = std::function<std::string()>;

// A task and the job slots it holds while it runs: 1, or the workers of a portfolio, which run
// at once. Without a fork server the runner runs body; with one, it is sent request.
struct Task {
  TaskBody body;
  unsigned slots = 1;
  std::string request{};
};

struct PoolCallbacks {
  // The next task, or nothing when there are no more (asked again only while running).
  std::function<std::optional<Task>()> next;
  // A task's end: its number (in the order next gave them), what its runner sent, and its wait
  // status.
  std::function<void(std::uint64_t task, const std::string& bytes, int status)> done;
  // Called about once a second while tasks run, and after each end (for a progress line).
  std::function<void()> tick;
  // False stops handing out tasks (those running are still waited for).
  std::function<bool()> go_on;
  // The bytes are a whole answer: on a stop request such a runner is finished (done), the
  // others are killed and dropped.
  std::function<bool(const std::string& bytes)> complete;
};

// Runs the tasks in order, holding at most jobs slots at once: a task waits until its slots are
// free (one holding more than jobs runs alone). Descriptors in keep_closed are closed in each
// runner. With server, runners are the server's (keep_closed is then the server's to close). A
// stop request (runtime/stop_request.hpp) ends it early: the signal is returned, else 0. Throws
// std::system_error when no runner can be started.
int run_in_runners(unsigned jobs, const PoolCallbacks& callbacks,
                   const std::vector<int>& keep_closed, ForkServer* server = nullptr);

// The answer of a runner that ran a case, as sweeps and checks send it: 'R', the record line and
// its line feed; or 'E' and why there is no record. True for a whole record.
bool sent_record(const std::string& bytes);

// "exit status N", "signal N (NAME)".
std::string status_text(int status);

} // namespace zun::host
