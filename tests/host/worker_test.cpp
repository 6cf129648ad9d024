// Worker processes started and watched apart: watched from another thread than the one that forked
// them, and killed and reaped when dropped unwatched.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "runtime/whole_transfer.hpp"
#include "runtime/worker.hpp"

namespace zun::host {
namespace {

TEST(Worker, OneStartedHereIsWatchedFromAnotherThread) {
  StartedWorker worker = start_worker([](int fd) { return write_all(fd, "ok", 2) ? 3 : 1; });
  std::string received;
  WorkerEnd end;
  std::thread([&] {
    end = watch_worker(
        std::move(worker), [&](std::string_view bytes) { received += bytes; }, 30);
  }).join();
  EXPECT_EQ(received, "ok");
  ASSERT_TRUE(WIFEXITED(end.wait_status));
  EXPECT_EQ(WEXITSTATUS(end.wait_status), 3);
  EXPECT_FALSE(end.timed_out);
}

TEST(Worker, OneDroppedUnwatchedIsKilledAndReaped) {
  {
    StartedWorker waiting = start_worker([](int) {
      pause();
      return 0;
    });
    StartedWorker moved = std::move(waiting); // the moved-from one owns nothing
  }
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left, running or unreaped";
  EXPECT_EQ(errno, ECHILD);
}

} // namespace
} // namespace zun::host
