// A request, made on one thread of the host, that a worker another thread waits for end now: the
// other workers of a portfolio once one has solved. The worker's poll loop sees it through a
// descriptor, as it sees a stop request; so does a process forked after it was made (a
// portfolio worker that runs a sequence of restarts), where only the descriptor is shared.
#pragma once

#include <atomic>

namespace zun::host {

class Cancellation {
public:
  Cancellation(); // throws std::system_error when no descriptor can be had
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;
  ~Cancellation();

  void cancel();
  bool cancelled() const;
  // Readable (and stays so) once cancelled.
  int fd() const { return fd_; }

private:
  std::atomic<bool> cancelled_{false};
  int fd_;
};

} // namespace zun::host
