#include "sweep/fork_server.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "runtime/descriptor_passing.hpp"
#include "runtime/worker.hpp"

namespace zun::host {

namespace {

// What the server sends: a runner started (value: 0, or the errno of a failed fork, pid -1), or
// a runner ended (value: its wait status).
struct Report {
  char kind = 0; // 'S' started, 'E' ended
  pid_t pid = -1;
  int value = 0;
};

constexpr int ignored_in_server[] = {SIGINT, SIGTERM, SIGXCPU, SIGHUP};

void send_report(int socket, const Report& report) {
  while (send(socket, &report, sizeof report, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// One request and the descriptor that came with it (-1 if none); false at the caller's end.
bool receive_request(int socket, std::string& request, int& fd) {
  char buffer[ForkServer::max_request_bytes];
  std::size_t received = 0;
  const ssize_t got =
      receive_with_descriptors(socket, buffer, sizeof buffer, std::span<int>(&fd, 1), received);
  if (got <= 0)
    return false;
  request.assign(buffer, static_cast<std::size_t>(got));
  return true;
}

[[noreturn]] void run_runner(const ForkServer::Handler& handler, const std::string& request,
                             int answer_fd, pid_t server) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != server)
    _exit(126);
  for (const int signal : ignored_in_server)
    std::signal(signal, SIG_DFL);
  int status = 1;
  try {
    const std::string bytes = handler(request);
    status = write_all(answer_fd, bytes.data(), bytes.size()) ? 0 : 1;
  } catch (...) {
  }
  _exit(status);
}

// The server's life: fork a runner per request, report starts and ends, and when the caller
// goes, kill what still runs and end.
[[noreturn]] void serve(int socket, const ForkServer::Handler& handler) {
  for (const int signal : ignored_in_server)
    std::signal(signal, SIG_IGN);
  const pid_t self = getpid();
  std::vector<pollfd> fds{{socket, POLLIN, 0}}; // then the pidfds of runners, to wake on ends
  std::vector<pid_t> running;
  std::string request;
  for (;;) {
    const bool untracked = running.size() + 1 > fds.size(); // a runner without a pidfd
    if (poll(fds.data(), fds.size(), untracked ? 20 : -1) < 0 && errno != EINTR)
      break;
    // Reap and report every runner that has ended, whichever woke the poll.
    for (;;) {
      int status = 0;
      const pid_t ended = waitpid(-1, &status, WNOHANG);
      if (ended <= 0)
        break;
      std::erase(running, ended);
      send_report(socket, {'E', ended, status});
    }
    for (std::size_t i = fds.size(); i-- > 1;)
      if (fds[i].revents != 0) {
        close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    if (fds[0].revents == 0)
      continue;
    int answer_fd = -1;
    if (!receive_request(socket, request, answer_fd))
      break;
    if (answer_fd < 0) { // a request to kill a runner, by its id; only one not reaped yet
      pid_t victim = -1;
      if (request.size() == sizeof victim)
        std::memcpy(&victim, request.data(), sizeof victim);
      if (std::find(running.begin(), running.end(), victim) != running.end())
        kill(victim, SIGKILL);
      continue;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(socket);
      for (std::size_t i = 1; i < fds.size(); ++i)
        close(fds[i].fd);
      run_runner(handler, request, answer_fd, self);
    }
    const int fault = pid < 0 ? errno : 0;
    if (answer_fd >= 0)
      close(answer_fd);
    if (pid > 0) {
      running.push_back(pid);
      const int ended_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
      if (ended_fd >= 0)
        fds.push_back({ended_fd, POLLIN, 0});
    }
    send_report(socket, {'S', pid, fault});
  }
  for (const pid_t pid : running)
    kill(pid, SIGKILL);
  for (const pid_t pid : running)
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  _exit(0);
}

} // namespace

ForkServer::ForkServer(Handler handler, const std::vector<int>& keep_closed) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot create the runners' socket");
  const pid_t caller = getpid();
  server_ = fork();
  if (server_ < 0) {
    const int fault = errno;
    close(pair[0]);
    close(pair[1]);
    throw std::system_error(fault, std::generic_category(), "cannot start the runners' server");
  }
  if (server_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != caller)
      _exit(126);
    close(pair[0]);
    for (const int fd : keep_closed)
      close(fd);
    serve(pair[1], handler);
  }
  close(pair[1]);
  socket_ = pair[0];
}

ForkServer::~ForkServer() {
  close(socket_); // the server kills what still runs and ends
  while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool ForkServer::receive() {
  Report report;
  ssize_t got;
  while ((got = recv(socket_, &report, sizeof report, 0)) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof report))
    return false;
  if (report.kind == 'S') {
    started_ = true;
    started_pid_ = report.pid;
    started_errno_ = report.value;
  } else {
    ended_[report.pid] = report.value;
  }
  return true;
}

ForkServer::Runner ForkServer::start(std::string_view request, int& errno_out) {
  if (request.size() > max_request_bytes)
    throw std::length_error("a runner's request is longer than the fork server takes");
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    errno_out = errno;
    return {};
  }
  const ssize_t sent = send_with_descriptors(socket_, request.data(), request.size(),
                                             std::span<const int>(&pipe_fds[1], 1));
  const int send_fault = errno;
  close(pipe_fds[1]);
  started_ = false;
  if (sent < 0 || !([this] {
        while (!started_)
          if (!receive())
            return false;
        return true;
      }())) {
    close(pipe_fds[0]);
    errno_out = sent < 0 ? send_fault : EPIPE;
    return {};
  }
  if (started_pid_ < 0) {
    close(pipe_fds[0]);
    errno_out = started_errno_;
    return {};
  }
  return {started_pid_, pipe_fds[0]};
}

void ForkServer::kill_runner(pid_t pid) {
  // Sent without a descriptor: the server tells it from a request by that.
  while (send(socket_, &pid, sizeof pid, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

int ForkServer::wait(pid_t pid) {
  for (;;) {
    const auto found = ended_.find(pid);
    if (found != ended_.end()) {
      const int status = found->second;
      ended_.erase(found);
      return status;
    }
    if (!receive())
      return SIGKILL; // as waitpid reports a process SIGKILL ended
  }
}

} // namespace zun::host
