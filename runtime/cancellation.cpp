#include "runtime/cancellation.hpp"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace zun::host {

Cancellation::Cancellation() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0)
    throw std::system_error(errno, std::generic_category(), "cannot create a cancellation");
}

Cancellation::~Cancellation() {
  close(fd_);
}

bool Cancellation::cancelled() const {
  if (cancelled_.load(std::memory_order_acquire))
    return true;
  pollfd ready{fd_, POLLIN, 0}; // a cancel made in another process of the fork
  return poll(&ready, 1, 0) == 1;
}

void Cancellation::cancel() {
  // Set before the write, so a poll loop woken by the descriptor finds cancelled() true.
  cancelled_.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  (void)!write(fd_, &one, sizeof one); // never read: the descriptor stays readable
}

} // namespace zun::host
