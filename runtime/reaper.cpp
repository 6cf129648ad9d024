#include "runtime/reaper.hpp"

#include <cerrno>
#include <sys/wait.h>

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

void Reaper::reap(pid_t child) {
  {
    std::lock_guard lock(mutex_);
    children_.push_back(child);
  }
  changed_.notify_all();
}

void Reaper::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return children_.empty() && !waiting_; });
}

void Reaper::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !children_.empty(); });
    if (children_.empty())
      return; // ending, with nothing left to reap
    const pid_t child = children_.front();
    children_.pop_front();
    waiting_ = true;
    lock.unlock();
    // ECHILD: reaped already, by a caller's own wait for any child.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    lock.lock();
    waiting_ = false;
    changed_.notify_all();
  }
}

} // namespace zun::host
