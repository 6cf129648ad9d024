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

  // child: a child of this process that has ended or is ending by itself.
  void reap(pid_t child);
  // Returns once every child handed so far has been reaped (for tests).
  void drain();

private:
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<pid_t> children_; // handed, not yet reaped
  bool waiting_ = false;       // the thread is waiting for one it took
  bool ending_ = false;
  std::thread thread_;
};

} // namespace zun::host
