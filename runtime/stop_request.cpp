#include "runtime/stop_request.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zun::host {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGXCPU};

volatile std::sig_atomic_t requested = 0;
int wake_read = -1;
int wake_write = -1;
bool fork_handlers_set = false; // pthread_atfork's, which a forked child keeps
// This process was forked from one that catches stop signals: its parent answers a repeated
// signal, so here one is enough (a signal to the whole group may come again, forwarded).
bool forked_child = false;
// The workers a stop ends at once, from the handler: their pidfds plus one, 0 for a free slot.
// A pidfd names its process for good, so a slot read just before its worker is reaped and its
// descriptor closed can at worst send to no process (or to another worker, which a stop ends
// too); beyond the slots, a worker is ended by whoever watches it, a little later.
constexpr std::size_t stop_target_slots = 4096;
std::atomic<int> stop_targets[stop_target_slots];

// The forking thread's signal mask before fork blocked the stop signals (pthread_atfork).
thread_local sigset_t mask_before_fork;

void on_stop_signal(int signal) {
  if (requested != 0 && forked_child)
    return;
  if (requested != 0) {
    // Asked twice: end now, as the signal would have without a handler.
    std::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  requested = signal;
  const int saved = errno;
  for (std::atomic<int>& slot : stop_targets)
    if (const int target = slot.load(std::memory_order_acquire); target > 0)
      syscall(SYS_pidfd_send_signal, target - 1, SIGKILL, nullptr, 0);
  const char byte = 1;
  (void)!write(wake_write, &byte, 1); // never drained: the request stays visible to poll
  errno = saved;
}

// The stop signals stay blocked across fork, so none can reach the child while it still has
// the host's handler.
void block_before_fork() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : stop_signals)
    sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &mask_before_fork);
}

void unblock_in_parent() {
  pthread_sigmask(SIG_SETMASK, &mask_before_fork, nullptr);
}

// In a forked child: SIGINT and SIGTERM ignored (which also drops one already pending), SIGXCPU
// (the child's own CPU limit) as by default, no request, no wake pipe.
void forget_in_child() {
  for (const int signal : stop_signals)
    std::signal(signal, signal == SIGXCPU ? SIG_DFL : SIG_IGN);
  requested = 0;
  forked_child = true;
  for (std::atomic<int>& slot : stop_targets)
    slot.store(0, std::memory_order_relaxed);
  close(wake_read);
  close(wake_write);
  wake_read = wake_write = -1;
  pthread_sigmask(SIG_SETMASK, &mask_before_fork, nullptr);
}

} // namespace

void catch_stop_signals() {
  int fds[2];
  if (wake_read >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  wake_read = fds[0];
  wake_write = fds[1];
  if (!fork_handlers_set) // once: a second set would save the mask already blocked
    pthread_atfork(block_before_fork, unblock_in_parent, forget_in_child);
  fork_handlers_set = true;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Reads and writes under way go on (a formula read from a pipe is not cut short); the loops
  // that wait for workers poll the wake descriptor, which a signal makes readable.
  action.sa_flags = SA_RESTART;
  for (const int signal : stop_signals)
    sigaction(signal, &action, nullptr);
}

void add_stop_target(int pidfd) {
  if (pidfd < 0)
    return;
  for (std::atomic<int>& slot : stop_targets) {
    int free = 0;
    if (slot.compare_exchange_strong(free, pidfd + 1, std::memory_order_acq_rel))
      return;
  }
}

void remove_stop_target(int pidfd) {
  if (pidfd < 0)
    return;
  for (std::atomic<int>& slot : stop_targets) {
    int taken = pidfd + 1;
    if (slot.compare_exchange_strong(taken, 0, std::memory_order_acq_rel))
      return;
  }
}

int stop_signal() {
  return requested;
}

int stop_wake_fd() {
  return wake_read;
}

void restore_stop_signals_for_exec() {
  for (const int signal : stop_signals)
    std::signal(signal, SIG_DFL);
}

const char* stop_signal_name(int signal) {
  switch (signal) {
  case SIGINT:
    return "SIGINT";
  case SIGTERM:
    return "SIGTERM";
  case SIGXCPU:
    return "SIGXCPU";
  default:
    return "a signal";
  }
}

} // namespace zun::host
