#include "sweep/fork_server.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "runtime/descriptor_passing.hpp"
#include "runtime/whole_transfer.hpp"
#include "runtime/worker.hpp"

namespace zun::host {

namespace {

// What the server sends: a request started (value: 0; or, pid -1, the errno of a runner that
// could not be forked), or a request ended (value: its wait status). pid is the request's number.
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

// One request and the descriptor that came with it (-1 if none); false at the sender's end.
bool receive_request(int socket, std::string& request, int& fd) {
  char buffer[ForkServer::max_request_bytes];
  std::size_t received = 0;
  fd = -1;
  const ssize_t got =
      receive_with_descriptors(socket, buffer, sizeof buffer, std::span<int>(&fd, 1), received);
  if (got <= 0)
    return false;
  request.assign(buffer, static_cast<std::size_t>(got));
  return true;
}

// A runner as the server keeps it.
struct Runner {
  pid_t pid = -1;
  int socket = -1;   // the server's end of the runner's own socket
  int ended_fd = -1; // its pidfd, readable once it has ended (-1 without pidfd_open)
  pid_t request = 0; // the request it runs, 0 when idle
  bool open = true;  // its socket has not ended
};

// A runner's life: a request at a time from its socket, the handler's answer written to the
// request's pipe, then its exit status (as a runner forked for the one request would have had)
// back to the server; it ends when the server does.
[[noreturn]] void run_runner(const ForkServer::Handler& handler, int socket, pid_t server) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != server)
    _exit(126);
  for (const int signal : ignored_in_server)
    std::signal(signal, SIG_DFL);
  std::string request;
  int answer_fd = -1;
  while (receive_request(socket, request, answer_fd)) {
    int status = 1;
    if (answer_fd >= 0) {
      try {
        const std::string bytes = handler(request);
        status = write_all(answer_fd, bytes.data(), bytes.size()) ? 0 : 1;
      } catch (...) {
      }
      close(answer_fd);
    }
    while (send(socket, &status, sizeof status, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }
  _exit(0);
}

// A new runner, idle; pid -1 and errno when it cannot be made. The runner closes what the server
// holds (its caller's socket, the other runners' ends, the answer pipe in hand): a runner holding
// another request's pipe open would keep that request from ever ending.
Runner fork_runner(int caller, const std::vector<Runner>& runners, int answer_fd,
                   const ForkServer::Handler& handler, int& fault) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    fault = errno;
    return {};
  }
  const pid_t self = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(caller);
    close(answer_fd);
    close(pair[0]);
    for (const Runner& other : runners)
      for (const int fd : {other.socket, other.ended_fd})
        if (fd >= 0)
          close(fd);
    run_runner(handler, pair[1], self);
  }
  fault = errno;
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return {};
  }
  return {pid, pair[0], static_cast<int>(syscall(SYS_pidfd_open, pid, 0)), 0, true};
}

// The server's state: its caller's socket, the runners, and the number of the last request.
class Server {
public:
  Server(int socket, const ForkServer::Handler& handler) : socket_(socket), handler_(handler) {}

  // Run each request in an idle runner (forking one when none is), report starts and ends, and
  // when the caller goes, kill the runners and end.
  [[noreturn]] void serve() {
    for (const int signal : ignored_in_server)
      std::signal(signal, SIG_IGN);
    std::string request;
    while (wait()) {
      take_ends();
      if ((fds_[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
        continue;
      int answer_fd = -1;
      if (!receive_request(socket_, request, answer_fd))
        break;
      if (answer_fd < 0)
        kill_request(request);
      else
        start(request, answer_fd);
    }
    for (const Runner& runner : runners_)
      kill(runner.pid, SIGKILL);
    for (const Runner& runner : runners_)
      while (waitpid(runner.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    _exit(0);
  }

private:
  // Until the caller or a runner has something to say, or a runner has ended; false when the
  // poll fails.
  bool wait() {
    fds_.assign(1, {socket_, POLLIN, 0});
    bool untracked = false; // a runner without a pidfd: its end is looked for now and then
    for (const Runner& runner : runners_) {
      if (runner.open)
        fds_.push_back({runner.socket, POLLIN, 0});
      if (runner.ended_fd >= 0)
        fds_.push_back({runner.ended_fd, POLLIN, 0});
      untracked = untracked || runner.ended_fd < 0;
    }
    return poll(fds_.data(), fds_.size(), untracked ? 20 : -1) >= 0 || errno == EINTR;
  }

  void ended(Runner& runner, int status) {
    if (runner.request != 0)
      send_report(socket_, {'E', runner.request, status});
    runner.request = 0;
  }

  // Every request's end, whichever woke the poll: a runner's word that its request is done (its
  // answer written), or the end of a runner, whose request ends with its wait status.
  void take_ends() {
    for (Runner& runner : runners_) {
      if (!runner.open)
        continue;
      int status = 0;
      const ssize_t got = recv(runner.socket, &status, sizeof status, MSG_DONTWAIT);
      if (got == static_cast<ssize_t>(sizeof status))
        ended(runner, W_EXITCODE(status, 0));
      else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
        runner.open = false; // it has ended: its request ends with it, when it is reaped
    }
    for (;;) {
      int status = 0;
      const pid_t gone = waitpid(-1, &status, WNOHANG);
      if (gone <= 0)
        break;
      const auto found = std::find_if(runners_.begin(), runners_.end(),
                                      [gone](const Runner& r) { return r.pid == gone; });
      if (found == runners_.end())
        continue;
      ended(*found, status);
      for (const int fd : {found->socket, found->ended_fd})
        if (fd >= 0)
          close(fd);
      runners_.erase(found);
    }
  }

  // A request to kill the runner of a request, by its number (sent without a descriptor).
  void kill_request(const std::string& request) {
    pid_t victim = 0;
    if (request.size() == sizeof victim)
      std::memcpy(&victim, request.data(), sizeof victim);
    for (const Runner& runner : runners_)
      if (victim != 0 && runner.request == victim)
        kill(runner.pid, SIGKILL);
  }

  // Hands the request and its answer pipe to an idle runner, and reports its start.
  void start(const std::string& request, int answer_fd) {
    auto idle = std::find_if(runners_.begin(), runners_.end(),
                             [](const Runner& r) { return r.open && r.request == 0; });
    int fault = 0;
    if (idle == runners_.end()) {
      Runner fresh = fork_runner(socket_, runners_, answer_fd, handler_, fault);
      if (fresh.pid > 0) {
        runners_.push_back(fresh);
        idle = runners_.end() - 1;
      }
    }
    if (idle != runners_.end() &&
        send_with_descriptors(idle->socket, request.data(), request.size(),
                              std::span<const int>(&answer_fd, 1)) < 0) {
      fault = errno;
      kill(idle->pid, SIGKILL); // it cannot take requests: it goes, and is reaped later
      idle->open = false;
      idle = runners_.end();
    }
    close(answer_fd);
    if (idle == runners_.end()) {
      send_report(socket_, {'S', -1, fault != 0 ? fault : EAGAIN});
      return;
    }
    last_request_ = last_request_ == std::numeric_limits<pid_t>::max() ? 1 : last_request_ + 1;
    idle->request = last_request_;
    send_report(socket_, {'S', last_request_, 0});
  }

  int socket_;
  const ForkServer::Handler& handler_;
  std::vector<Runner> runners_;
  std::vector<pollfd> fds_; // the caller's socket first
  pid_t last_request_ = 0;
};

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
    Server(pair[1], handler).serve();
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
