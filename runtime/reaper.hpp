// Reaps children of this process on a thread of its own: a run's worker that has reported its end
// is handed here, so that its teardown and the wait for it are off the caller's path and no
// zombie is left for long.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace zun::host {

class Reaper {
public:
  Reaper();
  // Reaps what it was handed (each is ending, so the wait is short), then ends its thread.
  ~Reaper();
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  // child: a child of this process that has ended or is ending by itself; pidfd: its pidfd,
  // which this takes over (-1 without one: then the wait is by number).
  void reap(pid_t child, int pidfd);
  // Returns once every child handed so far has been reaped (for tests).
  void drain();

private:
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  struct Child {
    pid_t pid;
    int pidfd;
  };
  std::deque<Child> children_; // handed, not yet reaped
  static void wait_for(const Child& child);
  bool waiting_ = false; // the thread is waiting for one it took
  bool ending_ = false;
  std::thread thread_;
};

} // namespace zun::host
