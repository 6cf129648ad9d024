#include "runtime/worker.hpp"

#include "runtime/child_processes.hpp"
#include "runtime/stop_request.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace zun::host {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Both ends of one pipe, closed when dropped.
struct Pipe {
  int read = -1;
  int write = -1;

  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      throw_errno("cannot create a pipe for the worker");
    read = fds[0];
    write = fds[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0)
      close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0)
      close(write);
    write = -1;
  }
};

// One pipe the host reads from the worker: the result channel goes to the sink, the two
// output streams into bounded texts.
struct Inbound {
  int fd;
  const ResultSink* sink; // null for an output stream
  std::string* text;
  bool open = true;

  // Reads what is available now, at most about limit bytes.
  void drain(std::size_t limit = SIZE_MAX) {
    char buffer[1 << 16];
    for (std::size_t taken = 0; open && taken < limit;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        take({buffer, static_cast<std::size_t>(got)});
        taken += static_cast<std::size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
      open = false; // end of stream, or an error that ends it just the same
    }
  }

  void take(std::string_view bytes) {
    if (sink != nullptr) {
      (*sink)(bytes);
      return;
    }
    text->append(bytes);
    if (text->size() > 2 * output_limit)
      text->erase(0, text->size() - output_limit);
  }
};

[[noreturn]] void run_child(const WorkerBody& body, Pipe& result, Pipe& out, Pipe& err,
                            pid_t host) {
  result.close_read();
  out.close_read();
  err.close_read();
  run_worker_child(body, std::exchange(result.write, -1), std::exchange(out.write, -1),
                   std::exchange(err.write, -1), host);
}

} // namespace

[[noreturn]] void run_worker_child(const WorkerBody& body, int result_fd, int out_fd, int err_fd,
                                   pid_t host) {
  // The worker must not outlive the host that waits for it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != host)
    _exit(126);
  // The plug-in gets no input: the host's own standard input (a formula read from "-", say)
  // is not its to consume.
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
      dup2(err_fd, STDERR_FILENO) < 0)
    _exit(126);
  close(nothing);
  close(out_fd);
  close(err_fd);
  int status = 125;
  try {
    status = body(result_fd);
  } catch (...) {
    status = 125;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

ExitReport exit_report(int exit_status) {
  struct rusage self {
  }, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval& time) {
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
  };
  ExitReport report;
  report.exit_status = exit_status;
  report.cpu_seconds = seconds(self.ru_utime) + seconds(self.ru_stime) +
                       seconds(children.ru_utime) + seconds(children.ru_stime);
  // As wait4 gives it: the larger of the two, in KiB.
  report.max_rss_bytes =
      static_cast<std::uint64_t>(std::max(self.ru_maxrss, children.ru_maxrss)) * 1024;
  return report;
}

void release_worker_channels(int result_fd) {
  dup2(STDIN_FILENO, STDOUT_FILENO);
  dup2(STDIN_FILENO, STDERR_FILENO);
  close(result_fd);
}

StartedWorker adopt_worker(pid_t pid, int result_fd, int out_fd, int err_fd,
                           std::chrono::steady_clock::time_point start) {
  StartedWorker worker;
  worker.pid_ = pid;
  worker.result_ = result_fd;
  worker.out_ = out_fd;
  worker.err_ = err_fd;
  worker.start_ = start;
  worker.pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); // as start_worker's
  add_stop_target(worker.pidfd_);
  return worker;
}

StartedWorker& StartedWorker::operator=(StartedWorker&& other) noexcept {
  if (this != &other) {
    end_unwatched();
    pid_ = std::exchange(other.pid_, -1);
    result_ = std::exchange(other.result_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    start_ = other.start_;
  }
  return *this;
}

StartedWorker::~StartedWorker() {
  end_unwatched();
}

void StartedWorker::end_unwatched() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  remove_stop_target(pidfd_);
  for (int fd : {result_, out_, err_, pidfd_})
    if (fd >= 0)
      close(fd);
  pid_ = result_ = out_ = err_ = pidfd_ = -1;
}

StartedWorker start_worker(const WorkerBody& body, bool ended_at_stop) {
  Pipe result, out, err;
  // Whatever the host has buffered would otherwise be written a second time by the child.
  std::fflush(nullptr);
  const pid_t host = getpid();
  StartedWorker worker;
  worker.start_ = Clock::now();
  const pid_t pid = fork();
  if (pid < 0)
    throw_fork_failure(errno, "cannot start the worker process");
  if (pid == 0)
    run_child(body, result, out, err, host);
  worker.pid_ = pid;
  worker.result_ = std::exchange(result.read, -1);
  worker.out_ = std::exchange(out.read, -1);
  worker.err_ = std::exchange(err.read, -1);
  // Readable once the child has ended, and the stop handler's way to end it at once (-1 on
  // kernels without pidfd_open: then the streams and the watcher do).
  worker.pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (ended_at_stop)
    add_stop_target(worker.pidfd_);
  return worker;
}

namespace {

// When a watched worker must end: its timeout, from the fork.
class Deadline {
public:
  Deadline(Clock::time_point start, std::optional<double> timeout_seconds) {
    if (timeout_seconds && *timeout_seconds > 0)
      at_ = start + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(*timeout_seconds));
  }
  bool set() const { return at_.has_value(); }
  // Milliseconds until it, rounded up; -1 without one, 0 once it has passed.
  int wait_ms() const {
    if (!at_)
      return -1;
    const auto left = std::chrono::duration<double, std::milli>(*at_ - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min(std::ceil(left), 1e9));
  }

private:
  std::optional<Clock::time_point> at_;
};

// The calls of a watch tick, each interval_seconds after the last; how long a poll may wait
// until the next one is due.
class Ticker {
public:
  Ticker(const WatchTick* tick, Clock::time_point start)
      : tick_(tick != nullptr && tick->tick && tick->interval_seconds > 0 ? tick : nullptr),
        interval_(tick_ ? std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(tick_->interval_seconds))
                        : Clock::duration::zero()),
        next_(start + interval_) {}

  // Calls the tick when it is due; wait (ms, -1 for none) cut to the time until the next one.
  int wait_ms(int wait, pid_t worker) {
    if (tick_ == nullptr)
      return wait;
    const Clock::time_point now = Clock::now();
    if (now >= next_) {
      tick_->tick(worker);
      next_ = now + interval_;
    }
    const auto until = std::chrono::duration<double, std::milli>(next_ - now).count();
    const int tick_ms = static_cast<int>(std::ceil(std::max(until, 0.0)));
    return wait < 0 ? tick_ms : std::min(wait, tick_ms);
  }

private:
  const WatchTick* tick_;
  Clock::duration interval_;
  Clock::time_point next_;
};

// How a watch goes on: its deadline, cancellation and tick, and whether a stop request is the
// child's to answer.
struct WatchRules {
  Deadline deadline;
  const Cancellation* cancellation;
  Ticker ticker;
  bool forward_stop;
};

// Takes what the worker writes until it ends, the deadline passes, a stop is asked or the
// cancellation comes (then it is killed); end says which. The child's end is watched besides
// its streams: a process it started may hold the pipes open long after the child is gone
// (kernels without pidfd_open leave only the streams).
void watch_streams(pid_t pid, int child, Inbound (&inbound)[3], WatchRules& rules, WorkerEnd& end) {
  const Cancellation* cancellation = rules.cancellation;
  const int stop = stop_wake_fd();
  for (;;) {
    if (stop_signal() != 0 && end.stop_signal == 0) {
      end.stop_signal = stop_signal();
      if (!rules.forward_stop) {
        kill(pid, SIGKILL);
        break;
      }
      kill(pid, end.stop_signal); // it ends its own workers and reports; watched on to its end
    }
    if (cancellation != nullptr && cancellation->cancelled()) {
      end.cancelled = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[6];
    nfds_t count = 0;
    Inbound* order[3];
    for (Inbound& in : inbound)
      if (in.open) {
        fds[count] = {in.fd, POLLIN, 0};
        order[count++] = &in;
      }
    if (count == 0)
      break;
    const nfds_t streams = count;
    if (child >= 0)
      fds[count++] = {child, POLLIN, 0};
    if (stop >= 0 && end.stop_signal == 0)
      fds[count++] = {stop, POLLIN, 0}; // wakes the loop, which then sees the request
    if (cancellation != nullptr)
      fds[count++] = {cancellation->fd(), POLLIN, 0}; // the same for a cancellation
    const int wait = rules.deadline.wait_ms();
    if (wait == 0) {
      end.timed_out = true;
      break;
    }
    const int ready = poll(fds, count, rules.ticker.wait_ms(wait, pid));
    if (ready < 0 && errno != EINTR)
      throw_errno("cannot wait for the worker's output");
    for (nfds_t i = 0; ready > 0 && i < streams; ++i)
      if (fds[i].revents != 0)
        order[i]->drain();
    if (ready > 0 && child >= 0 && fds[streams].revents != 0)
      break; // the child has ended: what it wrote is in the pipes, drained later
  }
}

// Waits for the ended or ending child, still honouring the deadline while it ends; its status
// and resource use go into end.
void reap_worker(pid_t pid, const Deadline& deadline, WorkerEnd& end) {
  int status = 0;
  struct rusage usage {};
  for (;;) {
    if (end.timed_out)
      kill(pid, SIGKILL);
    const pid_t done = wait4(pid, &status, deadline.set() && !end.timed_out ? WNOHANG : 0, &usage);
    if (done == pid)
      break;
    if (done < 0 && errno != EINTR)
      throw_errno("cannot wait for the worker process");
    if (done == 0) {
      if (deadline.wait_ms() == 0)
        end.timed_out = true;
      else
        usleep(1000);
    }
  }
  end.wait_status = status;
  end.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  end.max_rss_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // ru_maxrss is in KiB
}

} // namespace

WorkerEnd watch_worker(StartedWorker&& worker, const ResultSink& sink,
                       std::optional<double> timeout_seconds, const Cancellation* cancellation,
                       const WatchTick* tick, bool forward_stop, const ReportedExit* reported) {
  // The descriptors are this call's from here on; the child is, once it has been reaped.
  StartedWorker taken = std::move(worker);
  const pid_t pid = taken.pid_;
  WorkerEnd end;
  Inbound inbound[3] = {{taken.result_, &sink, nullptr},
                        {taken.out_, nullptr, &end.stdout_text},
                        {taken.err_, nullptr, &end.stderr_text}};
  for (const Inbound& in : inbound)
    fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) | O_NONBLOCK);
  WatchRules rules{Deadline(taken.start_, timeout_seconds), cancellation,
                   Ticker(tick, taken.start_), forward_stop};
  watch_streams(pid, taken.pidfd_, inbound, rules, end); // on a throw, taken ends the child
  const bool all_ended = !inbound[0].open && !inbound[1].open && !inbound[2].open;
  const std::optional<ExitReport> report =
      reported != nullptr && all_ended && !end.timed_out && !end.cancelled && end.stop_signal == 0
          ? reported->report()
          : std::nullopt;
  if (report) {
    end.wait_status = W_EXITCODE(report->exit_status, 0);
    end.cpu_seconds = report->cpu_seconds;
    end.max_rss_bytes = report->max_rss_bytes;
    end.reaped_later = true;
    // Its pidfd goes with it: a wait through it reaps this process and no other, even if the
    // number has been reaped by someone else and taken by a new child meanwhile.
    remove_stop_target(taken.pidfd_);
    reported->defer(pid, std::exchange(taken.pidfd_, -1));
  } else {
    reap_worker(pid, rules.deadline, end);
  }
  taken.pid_ = -1;
  // A stop asked for while the child was ending (a signal to the whole process group, say, that
  // a child of another kind did not ignore) is the stop, not the child's own fault.
  if (end.stop_signal == 0 && !end.timed_out && WIFSIGNALED(end.wait_status) && stop_signal() != 0)
    end.stop_signal = stop_signal();
  end.wall_seconds = std::chrono::duration<double>(Clock::now() - taken.start_).count();
  // What the child wrote before it ended is still in the pipes (a pipe holds far less than
  // the bound, which only stops a process the child left behind from keeping us here).
  for (Inbound& in : inbound)
    in.drain(4 * output_limit);
  for (std::string* text : {&end.stdout_text, &end.stderr_text})
    if (text->size() > output_limit)
      text->erase(0, text->size() - output_limit);
  return end;
}

WorkerEnd run_worker(const WorkerBody& body, const ResultSink& sink,
                     std::optional<double> timeout_seconds, const Cancellation* cancellation) {
  return watch_worker(start_worker(body), sink, timeout_seconds, cancellation);
}

} // namespace zun::host
