// Moving every byte of a buffer through a descriptor: the one loop behind the host's pipes and
// sockets, past short transfers and interruptions.
#pragma once

#include <cerrno>
#include <cstddef>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace zun::host {

// Calls step(at, left) until size bytes from at are moved; false when a step fails or moves
// nothing (the other end has gone).
template <class Byte, class Step> bool transfer_all(Byte* at, std::size_t size, Step step) {
  while (size > 0) {
    const ssize_t done = step(at, size);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      return false;
    at += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Writes all of bytes to fd; false when the write fails.
inline bool write_all(int fd, const void* bytes, std::size_t size) {
  return transfer_all(static_cast<const char*>(bytes), size,
                      [fd](const char* at, std::size_t left) { return ::write(fd, at, left); });
}

// Sends all of bytes on socket fd, without SIGPIPE when its peer has gone; false when that fails.
inline bool send_all(int fd, const void* bytes, std::size_t size) {
  return transfer_all(
      static_cast<const char*>(bytes), size,
      [fd](const char* at, std::size_t left) { return ::send(fd, at, left, MSG_NOSIGNAL); });
}

// Reads exactly size bytes from fd; false at an end of file or an error before them.
inline bool read_exact(int fd, void* bytes, std::size_t size) {
  return transfer_all(static_cast<char*>(bytes), size,
                      [fd](char* at, std::size_t left) { return ::read(fd, at, left); });
}

} // namespace zun::host
