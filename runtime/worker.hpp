// A worker process: runs one piece of work in a forked child so that whatever the work does to
// its process (exit, crash, hang) the host survives it and can say what happened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/cancellation.hpp"

namespace zun::host {

// How a worker ended and what it wrote.
struct WorkerEnd {
  bool timed_out = false;  // the host killed it at the deadline
  int stop_signal = 0;     // the host was asked to stop by this signal and killed it
  bool cancelled = false;  // another thread of the host cancelled it and it was killed
  int wait_status = 0;     // as from waitpid (see WIFEXITED, WIFSIGNALED)
  double wall_seconds = 0; // from fork to the worker's end
  double cpu_seconds = 0;  // user and system time of the worker (and children it waited for)
  std::uint64_t max_rss_bytes = 0; // the worker's peak resident memory, from wait4
  std::string stdout_text;         // the child's standard output (its last output_limit bytes)
  std::string stderr_text;         // the child's standard error (its last output_limit bytes)
};

// The part of the work that runs in the child. result_fd is the write end of the result
// channel; the returned value becomes the child's exit status. It never returns into the
// caller's code in the child: the child ends with _exit after it.
using WorkerBody = std::function<int(int result_fd)>;

// Receives the bytes of the result channel, in order, as they arrive in the host.
using ResultSink = std::function<void(std::string_view bytes)>;

inline constexpr std::size_t output_limit = 1 << 20;

// Forks, runs body in the child with its standard output and standard error on pipes of their
// own (never mixed with the result channel) and standard input on /dev/null, and collects
// everything until the child has ended. The child is a copy of this process made by fork, so
// the caller should have no other threads (one might hold a lock the child then needs).
// (A portfolio runs several workers from threads of its own: they hold no lock a child needs,
// since fork itself leaves the allocator consistent and they print nothing while they wait.)
// A timeout (seconds, > 0) kills the child with SIGKILL when reached, and so does a stop request
// (stop_request.hpp) or a cancellation, at once. Throws std::system_error when the pipes or the
// child cannot be created.
WorkerEnd run_worker(const WorkerBody& body, const ResultSink& sink,
                     std::optional<double> timeout_seconds,
                     const Cancellation* cancellation = nullptr);

// Writes all of bytes to fd, retrying short writes; false when the write fails.
bool write_all(int fd, const void* bytes, std::size_t size);

} // namespace zun::host
