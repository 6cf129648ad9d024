// Descriptors handed to another process over a Unix socket, attached to the first bytes of a
// message (SCM_RIGHTS): the waiting worker's requests carry a run's channels this way, the fork
// server's the pipe a runner answers on.
#pragma once

#include <cstddef>
#include <span>
#include <sys/types.h>

namespace zun::host {

// The most descriptors one message carries here.
inline constexpr std::size_t max_passed_descriptors = 4;

// Sends size bytes (at least one) with the descriptors attached; a stream socket may take only
// the first part of them. Returns how many bytes went, or -1 with errno set; never raises
// SIGPIPE. More than max_passed_descriptors is std::invalid_argument.
ssize_t send_with_descriptors(int socket, const void* bytes, std::size_t size,
                              std::span<const int> descriptors);

// Receives up to size bytes and up to descriptors.size() descriptors that came with them, opened
// close-on-exec. Returns the bytes received (0 at the channel's end, -1 with errno set); received
// is how many descriptors were placed at the start of descriptors, the rest are -1. Any beyond
// that room are closed by the kernel. More room than max_passed_descriptors is
// std::invalid_argument.
ssize_t receive_with_descriptors(int socket, void* bytes, std::size_t size,
                                 std::span<int> descriptors, std::size_t& received);

} // namespace zun::host
