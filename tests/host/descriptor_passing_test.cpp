// Descriptors passed over a Unix socket with the first bytes of a message: each arrives as a
// working, close-on-exec descriptor of the same pipe; what finds no room is closed, not leaked;
// a message without descriptors, the channel's end and a gone peer are told apart.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "runtime/descriptor_passing.hpp"

namespace zun::host {
namespace {

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); // a leaked copy fails the read, not hangs it
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    if (read >= 0)
      close(read);
    if (write >= 0)
      close(write);
  }
};

struct SocketPair {
  int ends[2] = {-1, -1};
  explicit SocketPair(int type) { EXPECT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends), 0); }
  ~SocketPair() {
    for (const int fd : ends)
      if (fd >= 0)
        close(fd);
  }
};

TEST(DescriptorPassing, WhatFitsArrivesWorkingAndTheRestIsClosed) {
  struct Case {
    int type;
    std::size_t sent, room, expected;
  };
  for (const Case c :
       {Case{SOCK_STREAM, 3, 3, 3}, Case{SOCK_SEQPACKET, 1, 1, 1}, Case{SOCK_STREAM, 0, 3, 0},
        Case{SOCK_SEQPACKET, 0, 1, 0}, Case{SOCK_STREAM, 3, 1, 1}, Case{SOCK_SEQPACKET, 2, 0, 0}}) {
    SCOPED_TRACE(testing::Message()
                 << "type " << c.type << ", " << c.sent << " sent, room for " << c.room);
    SocketPair pair(c.type);
    std::vector<Pipe> pipes(c.sent);
    std::vector<int> passed;
    for (const Pipe& pipe : pipes)
      passed.push_back(pipe.write);
    const char message[] = "request";
    ASSERT_EQ(send_with_descriptors(pair.ends[0], message, sizeof message, passed),
              static_cast<ssize_t>(sizeof message));
    for (Pipe& pipe : pipes) // the socket's copies alone keep them open now
      close(std::exchange(pipe.write, -1));

    char got[sizeof message] = {};
    std::array<int, 3> room{7, 7, 7}; // every entry is overwritten
    std::size_t received = 99;
    ASSERT_EQ(receive_with_descriptors(pair.ends[1], got, sizeof got,
                                       std::span<int>(room.data(), c.room), received),
              static_cast<ssize_t>(sizeof message));
    EXPECT_STREQ(got, message);
    ASSERT_EQ(received, c.expected);
    for (std::size_t i = 0; i < c.room; ++i) {
      if (i >= received) {
        EXPECT_EQ(room[i], -1);
        continue;
      }
      EXPECT_EQ(fcntl(room[i], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      const char byte = static_cast<char>('a' + i);
      ASSERT_EQ(write(room[i], &byte, 1), 1);
      close(room[i]);
      char read_back = 0;
      EXPECT_EQ(read(pipes[i].read, &read_back, 1), 1);
      EXPECT_EQ(read_back, byte);
    }
    // A pipe whose passed end found no room reads its end: no process holds a copy.
    for (std::size_t i = received; i < c.sent; ++i) {
      char byte;
      EXPECT_EQ(read(pipes[i].read, &byte, 1), 0) << "pipe " << i;
    }
  }
}

TEST(DescriptorPassing, ChannelEndAndGonePeer) {
  SocketPair pair(SOCK_STREAM);
  close(std::exchange(pair.ends[0], -1));
  char byte;
  int fd = 7;
  std::size_t received = 99;
  EXPECT_EQ(receive_with_descriptors(pair.ends[1], &byte, 1, std::span<int>(&fd, 1), received), 0);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(received, 0u);

  // The peer has gone: an error to the caller, not SIGPIPE ending the process.
  Pipe pipe;
  errno = 0;
  EXPECT_EQ(send_with_descriptors(pair.ends[1], "x", 1, std::span<const int>(&pipe.write, 1)), -1);
  EXPECT_EQ(errno, EPIPE);
}

TEST(DescriptorPassing, MoreThanAMessageCarriesIsRefused) {
  SocketPair pair(SOCK_STREAM);
  std::array<int, max_passed_descriptors + 1> many{};
  many.fill(pair.ends[0]);
  EXPECT_THROW(send_with_descriptors(pair.ends[0], "x", 1, many), std::invalid_argument);
  std::size_t received = 0;
  char byte;
  EXPECT_THROW(receive_with_descriptors(pair.ends[1], &byte, 1, many, received),
               std::invalid_argument);
}

} // namespace
} // namespace zun::host
