// A fork server: a small process, forked before the caller reads or holds much, that forks a
// runner for each request it is sent. A fork copies the page tables of the process it is made
// from, so runners forked by the caller itself cost more the more records it holds; forked by
// the server, each costs what the server weighs, however long the sweep.
//
// The caller creates a pipe per request and sends its write end with the request over a socket
// (SCM_RIGHTS); the server forks the runner, which runs the handler on the request, writes its
// answer to the pipe and ends. The server reports each runner's process id when it starts and its
// wait status when it ends. The server ignores the stop signals (its caller answers them) and
// ends when its caller closes the socket or dies (PR_SET_PDEATHSIG), killing runners still going;
// a runner ends with the server.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zun::host {

class ForkServer {
public:
  // What a runner does with a request: the bytes it sends back.
  using Handler = std::function<std::string(std::string_view request)>;

  // The longest request; a longer one is a programming error (std::length_error).
  static constexpr std::size_t max_request_bytes = 4096;

  // Forks the server now. Descriptors in keep_closed are closed in the server (so in every
  // runner). Throws std::system_error when the server cannot be started.
  ForkServer(Handler handler, const std::vector<int>& keep_closed);
  ~ForkServer();
  ForkServer(const ForkServer&) = delete;
  ForkServer& operator=(const ForkServer&) = delete;

  struct Runner {
    pid_t pid = -1;
    int fd = -1; // read end of its answer pipe (close-on-exec), the caller's to close
  };
  // Starts a runner for request; errno_out is set and pid is -1 when it cannot start (the
  // server's fork failed, or the server is gone).
  Runner start(std::string_view request, int& errno_out);

  // Kills a runner started here (SIGKILL) if it has not ended yet; wait still reports its end.
  // The server sends the signal, so it never reaches a process that reused an ended runner's id.
  void kill_runner(pid_t pid);

  // The wait status of a runner started here, once it has ended (blocks until then). A runner
  // whose end the server could not report (the server died) reads as killed by SIGKILL.
  int wait(pid_t pid);

  // The server's process id (for tests).
  pid_t pid() const { return server_; }

private:
  // Reads one message from the server; false at its end.
  bool receive();

  pid_t server_ = -1;
  int socket_ = -1;
  std::map<pid_t, int> ended_; // runners ended and not yet waited for: their status
  bool started_ = false;       // the last start's answer, as receive reads it
  pid_t started_pid_ = -1;
  int started_errno_ = 0;
};

} // namespace zun::host
