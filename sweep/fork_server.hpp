// A fork server: a small process, forked before the caller reads or holds much, that runs each
// request it is sent in a runner process of its own. A fork copies the page tables of the process
// it is made from, so runners forked by the caller itself cost more the more records it holds;
// forked by the server, each costs what the server weighs, however long the sweep.
//
// A runner lives for many requests, one at a time: the server forks one when a request finds
// none idle, so there are as many as requests run at once, and a run's only fork is its
// worker's (the runner forks that). The caller creates a pipe per request and sends its write
// end with the request over a socket (SCM_RIGHTS); the server hands both to an idle runner, which
// runs the handler on the request, writes its answer to the pipe, closes it and tells the server
// it is idle again. The server reports each request's start (a number of its own, never reused)
// and its end: the runner's exit status had it ended there (0 when the answer was written, 1
// when not), or the wait status of a runner that died or was killed during it. The server
// ignores the stop signals (its caller answers them) and ends when its caller closes the socket
// or dies (PR_SET_PDEATHSIG), killing its runners; a runner ends with the server.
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
    pid_t pid = -1; // the request's number (the server's, not a process id)
    int fd = -1;    // read end of its answer pipe (close-on-exec), the caller's to close
  };
  // Runs request in a runner; errno_out is set and pid is -1 when it cannot start (the server
  // could not fork a runner, or the server is gone).
  Runner start(std::string_view request, int& errno_out);

  // Kills (SIGKILL) the runner of a request started here if the request has not ended yet; wait
  // still reports its end. The server sends the signal, so it never reaches a runner gone on to
  // another request, nor a process that reused a runner's id.
  void kill_runner(pid_t pid);

  // The end of a request started here, as a wait status, once it has ended (blocks until then).
  // A request whose end the server could not report (the server died) reads as killed by SIGKILL.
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
