// The waiting worker keeps one spare forked ahead: a copy of itself, a child of the host, that
// waits for the next run's request, so neither the fork nor a reply is on a run's path. The
// channel is a stream socket. The waiting worker announces each spare on it as an i32, its
// process id (minus the errno of a failed fork, after which it ends). A request, read by the
// spare, is a RequestHeader, sent with the write ends of the run's three channels (result,
// standard output, standard error) as SCM_RIGHTS, then the clause lengths (u64 each, unless
// every clause has uniform_width literals), the literals (i32 each) and the hyperparameter text.
// The spare tells the waiting worker through a pipe of their own that it has taken one, and the
// waiting worker forks the next.
#include "runtime/waiting_worker.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "runtime/abi_challenge.hpp"
#include "runtime/descriptor_passing.hpp"

namespace zun::host {

namespace {

using satisfiability::Challenge;
using satisfiability::FlatClauses;
using satisfiability::Literal;

constexpr std::uint64_t absent = ~std::uint64_t{0};
constexpr int served_channel = 3; // the request channel's number in the waiting worker

struct RequestHeader {
  std::uint8_t seed[32];
  std::uint64_t num_variables;
  std::uint64_t num_clauses;
  std::uint64_t num_literals;
  std::uint64_t uniform_width; // 0: one length per clause follows
  std::int64_t fuel;
  std::uint64_t hyperparameters_size; // absent: no text
};

[[noreturn]] void throw_errno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

bool send_all(int fd, const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t done = ::send(fd, at, size, MSG_NOSIGNAL);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      return false;
    at += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool read_exact(int fd, void* bytes, std::size_t size) {
  char* at = static_cast<char*>(bytes);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// ---- the waiting worker's side ----

// The header and the three descriptors that come with its first bytes; false at the end of
// the channel (the host has gone) or on a request that is not one.
bool receive_header(RequestHeader& header, int (&passed)[3]) {
  std::size_t received = 0;
  const ssize_t got =
      receive_with_descriptors(served_channel, &header, sizeof header, passed, received);
  if (got <= 0)
    return false;
  if (received != std::size(passed)) {
    for (int& fd : passed)
      if (fd >= 0)
        close(std::exchange(fd, -1));
    return false;
  }
  return read_exact(served_channel, reinterpret_cast<char*>(&header) + got,
                    sizeof header - static_cast<std::size_t>(got));
}

// The clauses of a request, or nothing when its body is short or inconsistent.
std::optional<FlatClauses> receive_clauses(const RequestHeader& header) {
  std::vector<std::uint64_t> lengths;
  if (header.uniform_width == 0) {
    lengths.resize(header.num_clauses);
    if (!read_exact(served_channel, lengths.data(), lengths.size() * sizeof(std::uint64_t)))
      return std::nullopt;
  } else if (header.num_literals / header.uniform_width != header.num_clauses ||
             header.num_literals % header.uniform_width != 0) {
    return std::nullopt;
  }
  FlatClauses::LiteralArray literals(header.num_literals);
  if (!read_exact(served_channel, literals.data(), literals.size() * sizeof(Literal)))
    return std::nullopt;
  if (header.uniform_width != 0)
    return FlatClauses::of_width(std::move(literals), header.uniform_width);
  FlatClauses clauses;
  clauses.reserve_literals(literals.size());
  std::uint64_t at = 0;
  for (const std::uint64_t length : lengths) {
    if (length > literals.size() - at)
      return std::nullopt;
    clauses.push_back(std::span<const Literal>(literals.data() + at, length));
    at += length;
  }
  if (at != literals.size())
    return std::nullopt;
  return clauses;
}

// A spare's life: it waits for the next request on the channel, tells the waiting worker (taken)
// that it has it, and becomes that run's worker. Whatever goes wrong before the call ends it
// without a word on the result channel, which the host reports as a worker that ended before
// the call returned.
[[noreturn]] void serve_spare(const PluginLibrary& plugin, pid_t host, int taken) {
  // As any worker: it must not outlive the host, whose child it is.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != host)
    _exit(126);
  RequestHeader header{};
  int passed[3] = {-1, -1, -1};
  if (!receive_header(header, passed))
    _exit(0); // the host has gone, or ended the waiting worker
  Challenge challenge;
  RunOptions options;
  try {
    std::optional<FlatClauses> clauses = receive_clauses(header);
    if (!clauses)
      _exit(124);
    challenge.clauses = std::move(*clauses);
    if (header.hyperparameters_size != absent) {
      options.hyperparameters.emplace(header.hyperparameters_size, '\0');
      if (!read_exact(served_channel, options.hyperparameters->data(),
                      options.hyperparameters->size()))
        _exit(124);
    }
  } catch (const std::bad_alloc&) {
    _exit(124);
  }
  // A waiting worker that has gone is no reason to fail this run: the host replaces it later. The
  // write must not end the process by SIGPIPE, whose disposition the run's worker keeps as the
  // host's.
  struct sigaction ignore {
  }, kept{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &kept);
  const char one = 1;
  (void)write_all(taken, &one, 1);
  sigaction(SIGPIPE, &kept, nullptr);
  close(taken);
  close(served_channel);
  std::memcpy(challenge.seed.data(), header.seed, sizeof header.seed);
  challenge.num_variables = header.num_variables;
  options.fuel = header.fuel;
  const AbiChallenge abi(challenge);
  run_worker_child(
      [&](int result_fd) { return call_in_worker(plugin, abi.view(), options, result_fd); },
      passed[0], passed[1], passed[2], host);
}

// Forks the next spare, announces it to the host and waits until it has taken its request (or
// has died); false when the host can no longer be told.
bool serve_one(const PluginLibrary& plugin, pid_t host) {
  int taken[2];
  if (pipe2(taken, O_CLOEXEC) != 0) {
    const std::int32_t announce = -errno;
    write_all(served_channel, &announce, sizeof announce);
    return false;
  }
  std::fflush(nullptr);
  // A child of the host, not of this process: the host waits for it, reads its usage and is told
  // of its end as it is for a worker it forks itself.
  const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
  if (pid == 0) {
    close(taken[0]);
    serve_spare(plugin, host, taken[1]);
  }
  const std::int32_t announce = pid < 0 ? -errno : static_cast<std::int32_t>(pid);
  close(taken[1]);
  if (!write_all(served_channel, &announce, sizeof announce) || pid < 0) {
    close(taken[0]);
    return false;
  }
  char byte;
  while (read(taken[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(taken[0]);
  return true;
}

} // namespace

[[noreturn]] void serve_waiting(const PluginLibrary& plugin, int channel, pid_t host) {
  // The waiting worker must not outlive the host that sends it work.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != host)
    _exit(0);
  // An interrupt typed at a terminal reaches the whole process group; the host answers it by
  // ending its runs, and the waiting worker stays for the next one.
  std::signal(SIGINT, SIG_IGN);
  // Nothing of the host's but the standard streams and the channel reaches a run's worker. A
  // standard stream the host had closed is opened on /dev/null, so that the descriptors a
  // request brings never take the numbers 0 to 2, which the run's worker sets up itself.
  const int moved = fcntl(channel, F_DUPFD, served_channel + 1);
  if (moved < 0)
    _exit(0);
  close(channel);
  for (int standard = 0; standard < served_channel; ++standard)
    if (fcntl(standard, F_GETFD) < 0 && open("/dev/null", O_RDWR) != standard)
      _exit(0);
  if (dup2(moved, served_channel) < 0)
    _exit(0);
  syscall(SYS_close_range, served_channel + 1, ~0U, 0);
  while (serve_one(plugin, host)) {
  }
  _exit(0);
}

struct WaitingWorker::Launcher {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> job; // the fork to make, taken by the thread
  bool done = false;         // the job has run
  bool ending = false;
  std::exception_ptr failure;
  std::thread thread;

  Launcher() : thread([this] { serve(); }) {}
  ~Launcher() {
    {
      std::lock_guard lock(mutex);
      ending = true;
    }
    changed.notify_all();
    thread.join();
  }

  void serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return ending || job; });
      if (ending)
        return;
      try {
        job();
      } catch (...) {
        failure = std::current_exception();
      }
      job = nullptr;
      done = true;
      changed.notify_all();
    }
  }

  void run(std::function<void()> fork) {
    std::unique_lock lock(mutex);
    job = std::move(fork);
    done = false;
    failure = nullptr;
    changed.notify_all();
    changed.wait(lock, [this] { return done; });
    if (failure)
      std::rethrow_exception(failure);
  }
};

WaitingWorker::~WaitingWorker() {
  end_wait();
  // A copy of the host made by fork has no such thread: its launcher is the original's.
  if (launcher_ != nullptr && host_ == getpid())
    delete launcher_;
}

pid_t WaitingWorker::pid() const {
  std::lock_guard lock(mutex_);
  return pid_;
}

pid_t WaitingWorker::spare() {
  std::lock_guard lock(mutex_);
  take_announced();
  return spare_;
}

void WaitingWorker::take_announced() {
  std::int32_t announce = 0;
  if (spare_ < 0 && socket_ >= 0 &&
      recv(socket_, &announce, sizeof announce, MSG_DONTWAIT | MSG_PEEK) == sizeof announce &&
      announce > 0)
    await_spare();
}

void WaitingWorker::launch() {
  if (launcher_ == nullptr || host_ != getpid())
    launcher_ = new Launcher; // in a copy made by fork, the original's is left as it is
  launcher_->run([this] { fork_wait(); });
}

void WaitingWorker::fork_wait() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw_errno(errno, "cannot create the waiting worker's channel");
  std::fflush(nullptr);
  const pid_t host = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(ends[0]);
    close(ends[1]);
    throw_errno(error, "cannot start the waiting worker");
  }
  if (pid == 0) {
    close(ends[0]);
    if (!program_.empty()) {
      // The program starts afresh, small, with the plug-in loaded anew: its runs' workers
      // inherit nothing of the host's memory. The channel is its descriptor 3.
      const int moved = fcntl(ends[1], F_DUPFD, served_channel + 1);
      if (moved >= 0 && dup2(moved, served_channel) == served_channel) {
        const std::string host_text = std::to_string(host);
        const char* arguments[] = {program_.c_str(), plugin_.path().c_str(), host_text.c_str(),
                                   nullptr};
        execv(program_.c_str(), const_cast<char* const*>(arguments));
      }
      _exit(127);
    }
    serve_waiting(plugin_, ends[1], host);
  }
  close(ends[1]);
  pid_ = pid;
  socket_ = ends[0];
  host_ = host;
}

void WaitingWorker::end_wait() {
  if (socket_ >= 0)
    close(socket_);
  // A copy of the host made by fork holds the waiting worker of the process it was copied from,
  // and its spare, which are not its own to end.
  if (host_ == getpid())
    for (const pid_t pid : {pid_, spare_})
      if (pid > 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
  socket_ = pid_ = spare_ = -1;
}

std::optional<StartedWorker> WaitingWorker::request(const Challenge& challenge,
                                                    const satisfiability::Seed& seed,
                                                    const RunOptions& options) {
  // The run's three channels; the write ends go to the waiting worker and are closed here once
  // sent, so only the run's worker holds them.
  int channels[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  auto close_all = [&channels] {
    for (auto& ends : channels)
      for (int& fd : ends)
        if (fd >= 0)
          close(std::exchange(fd, -1));
  };
  for (auto& ends : channels)
    if (pipe2(ends, O_CLOEXEC) != 0) {
      const int error = errno;
      close_all();
      throw_errno(error, "cannot create a pipe for the worker");
    }

  RequestHeader header{};
  std::memcpy(header.seed, seed.data(), sizeof header.seed);
  header.num_variables = challenge.num_variables;
  header.num_clauses = challenge.clauses.size();
  const auto literals = challenge.clauses.literals();
  header.num_literals = literals.size();
  header.uniform_width = challenge.clauses.uniform_width().value_or(0);
  header.fuel = options.fuel;
  header.hyperparameters_size = options.hyperparameters ? options.hyperparameters->size() : absent;

  int passed[3] = {channels[0][1], channels[1][1], channels[2][1]};
  const auto start = std::chrono::steady_clock::now();
  const ssize_t sent = send_with_descriptors(socket_, &header, sizeof header, passed);
  bool delivered = sent > 0 && send_all(socket_, reinterpret_cast<const char*>(&header) + sent,
                                        sizeof header - static_cast<std::size_t>(sent));
  if (delivered && header.uniform_width == 0) {
    std::vector<std::uint64_t> lengths;
    lengths.reserve(challenge.clauses.size());
    for (const auto clause : challenge.clauses)
      lengths.push_back(clause.size());
    delivered = send_all(socket_, lengths.data(), lengths.size() * sizeof(std::uint64_t));
  }
  delivered = delivered && send_all(socket_, literals.data(), literals.size() * sizeof(Literal));
  if (delivered && options.hyperparameters)
    delivered = send_all(socket_, options.hyperparameters->data(), options.hyperparameters->size());
  for (auto& ends : channels)
    close(std::exchange(ends[1], -1));
  if (!delivered) {
    close_all();
    return std::nullopt;
  }
  return adopt_worker(std::exchange(spare_, -1), std::exchange(channels[0][0], -1),
                      std::exchange(channels[1][0], -1), std::exchange(channels[2][0], -1), start);
}

bool WaitingWorker::await_spare() {
  if (spare_ > 0)
    return true;
  // A spare forked just before its waiting worker was killed holds the channel open without an
  // announcement: the waiting worker's end is watched too, so that no wait lasts for ever.
  for (;;) {
    pollfd channel{socket_, POLLIN, 0};
    const int ready = poll(&channel, 1, 100);
    if (ready > 0 || (ready < 0 && errno != EINTR))
      break; // the announcement, the channel's end, or a fault the read below meets too
    if (ready == 0 && pid_ > 0 && host_ == getpid() && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      return false;
    }
  }
  std::int32_t announce = 0;
  if (!read_exact(socket_, &announce, sizeof announce))
    return false;
  if (announce < 0)
    throw_errno(-announce, "the waiting worker cannot fork a run's worker");
  spare_ = announce;
  return true;
}

StartedWorker WaitingWorker::start(const Challenge& challenge, const satisfiability::Seed& seed,
                                   const RunOptions& options) {
  std::lock_guard lock(mutex_);
  // A waiting worker found gone is replaced once; a second that goes at once is a fault.
  for (int attempt = 0;; ++attempt) {
    if (pid_ > 0 && host_ != getpid())
      end_wait(); // this process is a copy of the host: it forks its runs from a worker of its own
    // One that has ended is reaped at once; a spare it announced may still take this run.
    if (pid_ > 0 && host_ == getpid() && waitpid(pid_, nullptr, WNOHANG) == pid_)
      pid_ = 0;
    if (pid_ == 0)
      take_announced(); // the last spare it forked may still take the run
    if (pid_ == 0 && spare_ < 0)
      end_wait(); // no announcement will come
    if (pid_ < 0)
      launch();
    if (await_spare())
      if (auto worker = request(challenge, seed, options))
        return std::move(*worker);
    end_wait();
    if (attempt > 0)
      throw_errno(EPIPE, "the waiting worker ended before it started the run's worker");
  }
}

RunResult WaitingWorker::run(const Challenge& challenge, const satisfiability::Seed& seed,
                             const RunOptions& options, const Cancellation* cancellation) {
  if (auto refused = refused_run(challenge, options))
    return std::move(*refused);
  StartedWorker worker = start(challenge, seed, options);
  return watch_run(challenge, options, RunControl{&worker, cancellation, {}});
}

} // namespace zun::host
