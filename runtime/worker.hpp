// A worker process: runs one piece of work in a forked child so that whatever the work does to
// its process (exit, crash, hang) the host survives it and can say what happened.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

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
  bool reaped_later = false;       // the child reported its end and was handed on unreaped
};

// What a worker says of its own end before it is torn down: what its reaping would give the host.
struct ExitReport {
  int exit_status = 0;
  double cpu_seconds = 0;          // user and system time, its own and its waited-for children's
  std::uint64_t max_rss_bytes = 0; // the larger of its peak and its children's
};

// A watched worker that reports its end (exit_report) and then releases its channels
// (release_worker_channels): once all three have ended, report gives what it said, if it said it,
// and the worker is not waited for but handed to defer with its pidfd (-1 without one), whose
// owner reaps it later and closes the pidfd. Its teardown
// is then off the watcher's path.
struct ReportedExit {
  std::function<std::optional<ExitReport>()> report;
  std::function<void(pid_t worker, int pidfd)> defer;
};

// The part of the work that runs in the child. result_fd is the write end of the result
// channel; the returned value becomes the child's exit status. It never returns into the
// caller's code in the child: the child ends with _exit after it.
using WorkerBody = std::function<int(int result_fd)>;

// Receives the bytes of the result channel, in order, as they arrive in the host.
using ResultSink = std::function<void(std::string_view bytes)>;

inline constexpr std::size_t output_limit = 1 << 20;

// Called every interval_seconds (> 0) while a watched worker runs, with its process id, on the
// watching thread: progress lines read the worker's figures so.
struct WatchTick {
  double interval_seconds = 5;
  std::function<void(pid_t worker)> tick;
  // For a worker whose runs are its own children (a portfolio's sequence of restarts), which
  // reads them itself: told the fuel it publishes (nothing before it has), in place of tick.
  std::function<void(pid_t worker, std::optional<std::int64_t> fuel_used)> reading;
};

// A forked worker the host has not yet watched: the child's id and pidfd, the host's read ends
// of its three pipes and when it was forked. Dropping one that was never watched kills and reaps
// it.
class StartedWorker {
public:
  StartedWorker() = default;
  StartedWorker(StartedWorker&& other) noexcept { *this = std::move(other); }
  StartedWorker& operator=(StartedWorker&& other) noexcept;
  ~StartedWorker();

private:
  friend StartedWorker start_worker(const WorkerBody& body, bool ended_at_stop);
  friend WorkerEnd watch_worker(StartedWorker&& worker, const ResultSink& sink,
                                std::optional<double> timeout_seconds,
                                const Cancellation* cancellation, const WatchTick* tick,
                                bool forward_stop, const ReportedExit* reported);
  friend StartedWorker adopt_worker(pid_t pid, int result_fd, int out_fd, int err_fd,
                                    std::chrono::steady_clock::time_point start);
  void end_unwatched();

  pid_t pid_ = -1;
  int result_ = -1, out_ = -1, err_ = -1; // the host's read ends
  int pidfd_ = -1;                        // the child's pidfd (-1 without pidfd_open)
  std::chrono::steady_clock::time_point start_{};
};

// Forks and runs body in the child with its standard output and standard error on pipes of their
// own (never mixed with the result channel) and standard input on /dev/null. The child is a copy
// of this process made by fork, so no other thread may be running: one might hold a lock the
// child then needs (glibc's malloc takes part in fork, but a sanitizer's allocator does not). A
// portfolio therefore forks all its workers from one thread before any thread watches one.
// The stop handler kills the child at once (stop_request.hpp) unless ended_at_stop is false: a
// child that answers a stop itself (watched with forward_stop). Throws std::system_error when the
// pipes or the child cannot be created.
StartedWorker start_worker(const WorkerBody& body, bool ended_at_stop = true);

// Collects everything a started worker writes until it has ended. A timeout (seconds, > 0, from
// the fork) kills the child with SIGKILL when reached, and so does a stop request
// (stop_request.hpp) or a cancellation, at once; with forward_stop a stop request is sent on to
// the child as its signal instead, once, for a child that watches workers of its own to end them
// and report (a portfolio worker's sequence of restarts). Any thread may watch a worker, since
// watching forks nothing. With reported, a worker that reported its end is not waited for
// (ReportedExit). Throws std::system_error when the worker cannot be waited for.
WorkerEnd watch_worker(StartedWorker&& worker, const ResultSink& sink,
                       std::optional<double> timeout_seconds,
                       const Cancellation* cancellation = nullptr, const WatchTick* tick = nullptr,
                       bool forward_stop = false, const ReportedExit* reported = nullptr);

// The child's side of start_worker, for a worker forked by another process as a child of the
// host (a waiting worker, waiting_worker.hpp): result_fd, out_fd and err_fd are the write ends of
// its three channels. Never returns.
[[noreturn]] void run_worker_child(const WorkerBody& body, int result_fd, int out_fd, int err_fd,
                                   pid_t host);

// The child's side: its figures now, for the status it is about to exit with.
ExitReport exit_report(int exit_status);

// The child's side, after its last report: its standard output and error are put on its standard
// input's /dev/null (a thread of the plug-in still writing gets an error, not another file) and
// result_fd is closed, so that the host sees all three channels end before this process is torn
// down.
void release_worker_channels(int result_fd);

// Takes over as a started worker a child of this process forked elsewhere: its id, the host's
// read ends of its three channels and when it was asked for.
StartedWorker adopt_worker(pid_t pid, int result_fd, int out_fd, int err_fd,
                           std::chrono::steady_clock::time_point start);

// start_worker, then watch_worker.
WorkerEnd run_worker(const WorkerBody& body, const ResultSink& sink,
                     std::optional<double> timeout_seconds,
                     const Cancellation* cancellation = nullptr);

} // namespace zun::host
