#include "runtime/reaper.hpp"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace zun::host {

Reaper::Reaper() : thread_([this] { serve(); }) {}

Reaper::~Reaper() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Reaper::reap(pid_t child, int pidfd) {
  {
    std::lock_guard lock(mutex_);
    children_.push_back({child, pidfd});
  }
  changed_.notify_all();
}

void Reaper::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return children_.empty() && !waiting_; });
}

void Reaper::wait_for(const Child& child) {
  siginfo_t ended{};
  if (child.pidfd >= 0) {
    int done;
    while ((done = waitid(P_PIDFD, static_cast<id_t>(child.pidfd), &ended, WEXITED)) < 0 &&
           errno == EINTR) {
    }
    if (done == 0 || errno != EINVAL)
      return; // reaped, or reaped already (ECHILD)
    // A kernel with pidfds but without waits on them: by number, then.
  }
  while (waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED) < 0 && errno == EINTR) {
  }
}

void Reaper::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !children_.empty(); });
    if (children_.empty())
      return; // ending, with nothing left to reap
    const Child child = children_.front();
    children_.pop_front();
    waiting_ = true;
    lock.unlock();
    // ECHILD: reaped already, by a caller's own wait for any child.
    wait_for(child);
    if (child.pidfd >= 0)
      close(child.pidfd);
    lock.lock();
    waiting_ = false;
    changed_.notify_all();
  }
}

} // namespace zun::host
