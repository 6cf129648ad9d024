/*
 * Runs tasks in child processes, as many at once as the job slots allow, and gathers what each
 * sends over its pipe. run_in_runners is one loop: it starts runners while slots are free, polls
 * their pipes, collects bytes, and takes the end of a pipe as the sign to reap the runner and
 * report its task. Runners come from fork_runner or from a ForkServer; both give a pid and a read
 * end, so only starting, waiting and killing differ. The stop signal is looked at once a turn,
 * before new tasks start.
 */
#include "sweep/runner_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/child_processes.hpp"
#include "runtime/stop_request.hpp"
#include "runtime/whole_transfer.hpp"
#include "runtime/worker.hpp"
#include "sweep/fork_server.hpp"
#include "sweep/run_record.hpp"

namespace zun::host {

namespace {

struct Runner {
  pid_t pid = -1;         // its process id, or with a fork server the number of its request
  int fd = -1;            // read end of the runner's pipe
  std::uint64_t task = 0; // its number
  unsigned slots = 1;     // of the jobs, held until it ends
  std::string bytes;      // what it sent so far
};

} // namespace

bool sent_record(const std::string& bytes) {
  return bytes.size() > 1 && bytes[0] == 'R' && bytes.back() == '\n';
}

std::string status_text(int status) {
  if (WIFEXITED(status))
    return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return fmt::format("signal {} ({})", WTERMSIG(status), signal_name(WTERMSIG(status)));
  return "an unknown end";
}

namespace {

// A runner forked here for the task: its pid and the read end of its pipe, or pid -1 and errno.
ForkServer::Runner fork_runner(const Task& task, const std::vector<Runner>& active,
                               const std::vector<int>& keep_closed, int& fault) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot create a runner pipe");
  const pid_t caller = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    // Saved first, as close may change errno.
    fault = errno;
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return {};
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal is sent only for a parent's end after prctl; if the caller died between
    // fork and prctl, the parent is already another process and the runner leaves by itself.
    if (getppid() != caller)
      _exit(126);
    close(pipe_fds[0]);
    for (const Runner& other : active)
      close(other.fd);
    for (const int fd : keep_closed)
      close(fd);
    const std::string bytes = task.body();
    _exit(write_all(pipe_fds[1], bytes.data(), bytes.size()) ? 0 : 1);
  }
  // While this process held a write end too, read would never report the end of the pipe and the
  // runner would not be reaped.
  close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

} // namespace

int run_in_runners(unsigned jobs, const PoolCallbacks& callbacks,
                   const std::vector<int>& keep_closed, ForkServer* server) {
  std::vector<Runner> active;
  std::vector<pollfd> fds;
  jobs = std::max(1u, jobs);
  std::uint64_t started = 0;
  unsigned held = 0; // slots of the active runners
  // With 4 jobs a task asking for 8 slots counts as 4, so it fits only when nothing else runs; one
  // asking for 0 counts as 1.
  const auto slots_of = [jobs](const Task& task) { return std::clamp(task.slots, 1u, jobs); };
  // A runner killed at a stop leaves its contender's descendants to this process, which ends
  // them.
  become_subreaper();
  const std::vector<pid_t> known_children = child_processes();
  std::optional<Task> pending = callbacks.go_on() ? callbacks.next() : std::nullopt;
  const auto wait_for = [server](pid_t pid) {
    if (server != nullptr)
      return server->wait(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  auto reap = [&callbacks, &wait_for](Runner& runner) {
    const int status = wait_for(runner.pid);
    close(runner.fd);
    callbacks.done(runner.task, runner.bytes, status);
  };
  while ((pending && callbacks.go_on()) || !active.empty()) {
    if (stop_signal() != 0) {
      for (Runner& runner : active) {
        if (callbacks.complete(runner.bytes)) {
          reap(runner);
          continue;
        }
        // Its worker dies with it.
        if (server != nullptr)
          server->kill_runner(runner.pid);
        else
          kill(runner.pid, SIGKILL);
        // Waiting comes before end_adopted_children, because a runner's children pass to this
        // process only once it is dead.
        wait_for(runner.pid);
        close(runner.fd);
      }
      end_adopted_children(known_children);
      return stop_signal();
    }
    // Tasks never overtake: with 4 jobs and 3 slots held, a task of 2 waits, and so does a task of
    // 1 behind it.
    while (pending && held + slots_of(*pending) <= jobs && callbacks.go_on()) {
      int fault = 0;
      const ForkServer::Runner runner = server != nullptr
                                            ? server->start(pending->request, fault)
                                            : fork_runner(*pending, active, keep_closed, fault);
      if (runner.pid < 0) {
        if (!active.empty())
          break; // try again once a runner has ended
        throw_fork_failure(fault, "cannot start a runner process");
      }
      const unsigned slots = slots_of(*pending);
      active.push_back({runner.pid, runner.fd, started++, slots, {}});
      held += slots;
      pending = callbacks.next();
    }
    if (active.empty())
      break;
    fds.clear();
    for (const Runner& runner : active)
      fds.push_back({runner.fd, POLLIN, 0});
    if (stop_wake_fd() >= 0)
      fds.push_back({stop_wake_fd(), POLLIN, 0}); // wakes the loop, which then stops
    const int ready = poll(fds.data(), fds.size(), 1000);
    if (ready < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "cannot wait for the runners");
    bool changed = false;
    // Backwards, so that an erase moves only runners already handled and fds[i] still belongs to
    // active[i]. After an interrupted poll revents are still 0 and nothing is read.
    for (std::size_t i = active.size(); i-- > 0;) {
      if (fds[i].revents == 0)
        continue;
      char buffer[1 << 16];
      const ssize_t got = read(active[i].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN))
        continue;
      if (got > 0) {
        active[i].bytes.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      // Both the end of the pipe and a read error end up here.
      reap(active[i]);
      held -= active[i].slots;
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
    if (changed || ready == 0)
      callbacks.tick();
  }
  return 0;
}

} // namespace zun::host
