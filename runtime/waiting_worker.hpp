// A waiting worker: a process started once by the host, with the plug-in loaded, that keeps the
// worker of the next run forked ahead, waiting for its challenge. A run then costs a request to
// a process that is already there, instead of a fork of the host; each run's worker starts
// from the same state as one the host forks itself (the waiting worker never calls the plug-in,
// so its counters, its heap and any state of its own are as they were when it was loaded), and
// it is forked as a child of the host (CLONE_PARENT), which watches it as it watches its own.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/reaper.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/worker.hpp"

namespace zun::host {

class WaitingWorker {
public:
  // Forks nothing yet: the waiting worker starts with the first run. plugin must outlive this,
  // and the host must never call its entry_point itself (each run's worker would inherit what
  // the call left behind).
  //
  // program, when given, is the waiting worker as a program of its own (host-binary's
  // zun-waiting-worker, which calls serve_waiting): it is started instead of a copy of the host,
  // so each run's worker is forked from a small process, not from a copy of a host that may
  // hold much memory (an interpreter, say). It loads plugin's file itself.
  explicit WaitingWorker(const PluginLibrary& plugin, std::string program = {})
      : plugin_(plugin), program_(std::move(program)) {}
  ~WaitingWorker();
  WaitingWorker(const WaitingWorker&) = delete;
  WaitingWorker& operator=(const WaitingWorker&) = delete;

  // Starts the worker of one run of challenge's clauses on seed under options: they are sent to the
  // waiting worker, which forks the run's worker. A waiting worker that has ended (killed, say) is
  // replaced. Any thread may start runs; they are sent one at a time. Throws std::system_error when
  // no worker can be started.
  StartedWorker start(const satisfiability::Challenge& challenge, const satisfiability::Seed& seed,
                      const RunOptions& options);

  // run_challenge through a worker of this: refused as run_challenge refuses an invalid
  // challenge, watched to its end (cancellation, when given, ends it as interrupted).
  RunResult run(const satisfiability::Challenge& challenge, const satisfiability::Seed& seed,
                const RunOptions& options, const Cancellation* cancellation = nullptr);

  // The waiting worker's process id, -1 while there is none, and its next spare's, -1 while
  // none has been announced (for tests).
  pid_t pid() const;
  pid_t spare();
  std::vector<pid_t> spares(); // every one announced, the next first

private:
  void launch();    // forks the waiting worker, from the launcher thread
  void fork_wait(); // the fork itself
  void end_wait();  // ends and reaps it
  // The run's worker, or nothing when the waiting worker has gone.
  std::optional<StartedWorker> request(const satisfiability::Challenge& challenge,
                                       const satisfiability::Seed& seed, const RunOptions& options);

  const PluginLibrary& plugin_;
  const std::string program_;
  mutable std::mutex mutex_;
  // What one announcement on the channel was: a spare (now the last of spares_), news handled
  // here (a spare gone, a fork that failed), or the channel's end (or bytes that are not an
  // announcement).
  enum class Heard { spare, news, ended };
  Heard read_announcement();
  bool await_spare();     // until a spare is announced; false when the channel has ended
  void take_announced();  // the same for the announcements there already, without waiting
  void reap(pid_t child); // kills and reaps a child of this process
  struct Spare {
    pid_t pid;  // a child of this process waiting for its request
    int socket; // the host's end of the socket its request goes on
  };
  std::deque<Spare> spares_;                          // announced, in the order they were
  void drop_spare(std::deque<Spare>::iterator spare); // closed, killed and reaped
  void drop_spares();
  pid_t pid_ = -1; // the waiting worker; 0 once it has ended and been reaped
  // The last spares sent a request (their end is their watchers' to reap) or reaped here: the
  // waiting worker's word that one ended without taking a request is then no news.
  std::array<pid_t, 8> handled_{};
  std::size_t handled_next_ = 0;
  void handled(pid_t spare);
  int fork_failure_ = 0; // the errno of a fork the waiting worker announced failed
  int socket_ = -1;      // the host's end of the request channel
  pid_t host_ = -1;      // the process that forked the waiting worker

  // Reaps the runs' workers that reported their end (ReportedExit), made by the first such run
  // of the process that watched it.
  Reaper* reaper_ = nullptr;
  pid_t reaper_by_ = -1;

  // The thread every waiting worker is forked from. A process started with PR_SET_PDEATHSIG
  // dies with the thread that forked it, not with its process, and so do the runs' workers,
  // whose parent is that thread too: forked from a caller's thread, they would die when it
  // ends. This thread lives as long as this object.
  struct Launcher;
  Launcher* launcher_ = nullptr;
};

// The program's last argument when the host set LD_BIND_NOW in its environment for it alone.
inline constexpr const char* waiting_bind_now_added = "bind-now-added";

// The waiting worker's life: takes requests from channel (moved to descriptor 3) until it ends,
// forking each run's worker as a child of host. Dies with the thread of host that started it.
[[noreturn]] void serve_waiting(const PluginLibrary& plugin, int channel, pid_t host);

} // namespace zun::host
