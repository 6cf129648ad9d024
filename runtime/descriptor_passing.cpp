#include "runtime/descriptor_passing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zun::host {

namespace {

// Room for the most descriptors; a message offers only the room of the ones it means, so that the
// kernel closes any beyond them (and those the rounded-up room still takes are closed here).
struct ControlRoom {
  alignas(cmsghdr) char bytes[CMSG_SPACE(max_passed_descriptors * sizeof(int))] = {};
};

// A message of one part with room for count descriptors (none: no control data at all).
msghdr message_with_room(iovec& part, ControlRoom& control, std::size_t count) {
  if (count > max_passed_descriptors)
    throw std::invalid_argument("too many descriptors for one message on a socket");
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (count > 0) {
    message.msg_control = control.bytes;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
  }
  return message;
}

} // namespace

ssize_t send_with_descriptors(int socket, const void* bytes, std::size_t size,
                              std::span<const int> descriptors) {
  ControlRoom control;
  iovec part{const_cast<void*>(bytes), size};
  msghdr message = message_with_room(part, control, descriptors.size());
  if (!descriptors.empty()) {
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(descriptors.size_bytes());
    std::memcpy(CMSG_DATA(rights), descriptors.data(), descriptors.size_bytes());
  }
  ssize_t sent;
  do
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent;
}

ssize_t receive_with_descriptors(int socket, void* bytes, std::size_t size,
                                 std::span<int> descriptors, std::size_t& received) {
  ControlRoom control;
  iovec part{bytes, size};
  msghdr message = message_with_room(part, control, descriptors.size());
  std::fill(descriptors.begin(), descriptors.end(), -1);
  received = 0;
  ssize_t got;
  do
    got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  if (got <= 0 || descriptors.empty())
    return got;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
      continue;
    const int* arrived = reinterpret_cast<const int*>(CMSG_DATA(header));
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, arrived + i, sizeof fd);
      if (received < descriptors.size())
        descriptors[received++] = fd;
      else
        close(fd); // the control room is rounded up and may hold more than was asked for
    }
  }
  return got;
}

} // namespace zun::host
