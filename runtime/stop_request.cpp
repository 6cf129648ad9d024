#include "runtime/stop_request.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zun::host {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGXCPU};

volatile std::sig_atomic_t requested = 0;
int wake_read = -1;
int wake_write = -1;

void on_stop_signal(int signal) {
  if (requested != 0) {
    // Asked twice: end now, as the signal would have without a handler.
    std::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  requested = signal;
  const int saved = errno;
  const char byte = 1;
  (void)!write(wake_write, &byte, 1); // never drained: the request stays visible to poll
  errno = saved;
}

// In a forked child: the default actions, no request, no wake pipe.
void forget_in_child() {
  for (const int signal : stop_signals)
    std::signal(signal, SIG_DFL);
  requested = 0;
  close(wake_read);
  close(wake_write);
  wake_read = wake_write = -1;
}

} // namespace

void catch_stop_signals() {
  int fds[2];
  if (wake_read >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  wake_read = fds[0];
  wake_write = fds[1];
  pthread_atfork(nullptr, nullptr, forget_in_child);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Reads and writes under way go on (a formula read from a pipe is not cut short); the loops
  // that wait for workers poll the wake descriptor, which a signal makes readable.
  action.sa_flags = SA_RESTART;
  for (const int signal : stop_signals)
    sigaction(signal, &action, nullptr);
}

int stop_signal() {
  return requested;
}

int stop_wake_fd() {
  return wake_read;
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
