// The waiting worker keeps spares forked ahead (two where it may run on more than one core, else
// one): copies of itself, children of the host, each waiting for a run's request, so neither the
// fork nor a reply is on a run's path. The
// channel is a stream socket of Announcements. Each spare announces itself on it (ready), with
// the host's end of a socket of its own that its request comes on, then leaves the channel; so a
// spare is announced even when the waiting worker is killed just after forking it, and a request
// goes to the spare whose process the host then watches, never to another. The waiting worker
// says there when a spare ended without taking a request (gone: the host reaps it, announced or
// not, unless it has already), and when a fork failed (after which it ends). A request is a
// RequestHeader, sent with the write ends of the run's three channels (result, standard output,
// standard error) as SCM_RIGHTS, then the clause lengths (u64 each, unless every clause has
// uniform_width literals), the literals (i32 each) and the hyperparameter text. A spare tells the
// waiting worker through a pipe of their own that it has taken one, and the waiting worker forks
// its replacement. The channel ends once the waiting worker and the spares not yet announced have
// gone.
#include "runtime/waiting_worker.hpp"

#include <algorithm>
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
#include "runtime/whole_transfer.hpp"

namespace zun::host {

namespace {

using satisfiability::Challenge;
using satisfiability::FlatClauses;
using satisfiability::Literal;

constexpr std::uint64_t absent = ~std::uint64_t{0};
constexpr int served_channel = 3; // the request channel's number in the waiting worker
constexpr const char* bind_now_variable = "LD_BIND_NOW";
// The most spares kept forked ahead.
constexpr std::size_t most_spares_ahead = 2;
// What a spare tells the waiting worker on their pipe once it has taken a request.
constexpr char taken_byte = 't';
constexpr const char* bind_now_setting = "LD_BIND_NOW=1";

struct Announcement {
  enum Kind : std::int32_t { ready, gone, fork_failed };
  std::int32_t kind;
  std::int32_t value; // ready, gone: the spare's process id; fork_failed: the errno
};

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
[[noreturn]] void serve_spare(const PluginLibrary& plugin, pid_t host, int taken,
                              const int (&request)[2]) {
  // As any worker: it must not outlive the host, whose child it is.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != host)
    _exit(126);
  // A waiting worker that has gone is no reason to fail this run: the host replaces it later. The
  // writes to it must not end the process by SIGPIPE, whose disposition the run's worker keeps as
  // the host's.
  struct sigaction ignore {
  }, kept{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &kept);
  // Announced, it leaves the channel: its request comes on its own socket, in the channel's place.
  const Announcement ready{Announcement::ready, static_cast<std::int32_t>(getpid())};
  const int host_end[1] = {request[0]};
  if (send_with_descriptors(served_channel, &ready, sizeof ready, host_end) != sizeof ready)
    _exit(0);
  close(request[0]);
  if (dup2(request[1], served_channel) < 0)
    _exit(0);
  close(request[1]);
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
  (void)write_all(taken, &taken_byte, 1);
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

bool announce(const Announcement& announcement) {
  return write_all(served_channel, &announcement, sizeof announcement);
}

// A spare forked and not yet heard to have taken a request: the read end of the pipe it tells
// the waiting worker on.
struct Outstanding {
  pid_t pid;
  int taken;
};

// Forks one more spare; false (the host told) when it cannot.
bool fork_spare(const PluginLibrary& plugin, pid_t host, std::vector<Outstanding>& outstanding) {
  int taken[2];
  int request[2];
  if (pipe2(taken, O_CLOEXEC) != 0) {
    announce({Announcement::fork_failed, errno});
    return false;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, request) != 0) {
    const int fault = errno;
    close(taken[0]);
    close(taken[1]);
    announce({Announcement::fork_failed, fault});
    return false;
  }
  std::fflush(nullptr);
  // A child of the host, not of this process: the host waits for it, reads its usage and is told
  // of its end as it is for a worker it forks itself.
  const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
  if (pid == 0) {
    close(taken[0]);
    for (const Outstanding& other : outstanding)
      close(other.taken);
    serve_spare(plugin, host, taken[1], request);
  }
  const int fault = errno;
  close(taken[1]);
  close(request[0]);
  close(request[1]);
  if (pid < 0) {
    close(taken[0]);
    announce({Announcement::fork_failed, fault});
    return false;
  }
  outstanding.push_back({static_cast<pid_t>(pid), taken[0]});
  return true;
}

// Keeps one or two spares forked, each replaced once it has taken its request or has died (the
// host told of one that died before it announced itself); returns when the host can no longer be
// told, or has closed the channel.
void serve_spares(const PluginLibrary& plugin, pid_t host) {
  // With another core to fork on, a second spare lets the next call find one ready while the
  // replacement of the last one taken is forked (a call costs 0.6 of one with a single spare on
  // four cores); on one core the fork competes with the run either way, and a second spare
  // costs about 5 % more (bench/README.md).
  cpu_set_t cores;
  const bool more_cores = sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
  const std::size_t spares_ahead = more_cores ? most_spares_ahead : 1;
  std::vector<Outstanding> outstanding;
  for (;;) {
    while (outstanding.size() < spares_ahead)
      if (!fork_spare(plugin, host, outstanding))
        return;
    pollfd ready[most_spares_ahead + 1];
    for (std::size_t i = 0; i < outstanding.size(); ++i)
      ready[i] = {outstanding[i].taken, POLLIN, 0};
    ready[outstanding.size()] = {served_channel, 0, 0}; // its hang-up: the host has gone
    if (poll(ready, outstanding.size() + 1, -1) < 0 && errno != EINTR)
      return;
    if (ready[outstanding.size()].revents != 0)
      return;
    std::vector<Outstanding> kept;
    for (std::size_t i = 0; i < outstanding.size(); ++i) {
      const Outstanding spare = outstanding[i];
      bool ended = false;
      if (ready[i].revents != 0) {
        char byte = 0;
        const ssize_t got = read(spare.taken, &byte, 1);
        ended = got == 0 || (got == 1 && byte == taken_byte) || (got < 0 && errno != EINTR);
        // Ended without taking a request, perhaps before it announced itself: the host reaps it
        // unless it has already.
        if (ended && got <= 0 &&
            !announce({Announcement::gone, static_cast<std::int32_t>(spare.pid)}))
          return;
      }
      if (ended)
        close(spare.taken);
      else
        kept.push_back(spare);
    }
    outstanding = std::move(kept);
  }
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
  serve_spares(plugin, host);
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
  if (reaper_ != nullptr && reaper_by_ == getpid())
    delete reaper_; // after end_wait: it waits for nothing but the runs' workers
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
  return spares_.empty() ? -1 : spares_.front().pid;
}

std::vector<pid_t> WaitingWorker::spares() {
  std::lock_guard lock(mutex_);
  take_announced();
  std::vector<pid_t> pids;
  for (const Spare& spare : spares_)
    pids.push_back(spare.pid);
  return pids;
}

void WaitingWorker::take_announced() {
  for (;;) {
    pollfd channel{socket_, POLLIN, 0};
    if (socket_ < 0 || poll(&channel, 1, 0) != 1 || read_announcement() == Heard::ended)
      return;
  }
}

WaitingWorker::Heard WaitingWorker::read_announcement() {
  Announcement announcement{};
  int passed[1] = {-1};
  std::size_t received = 0;
  ssize_t got;
  while ((got = receive_with_descriptors(socket_, &announcement, sizeof announcement, passed,
                                         received)) < 0 &&
         errno == EINTR) {
  }
  if (got <= 0 || !read_exact(socket_, reinterpret_cast<char*>(&announcement) + got,
                              sizeof announcement - static_cast<std::size_t>(got))) {
    if (passed[0] >= 0)
      close(passed[0]);
    return Heard::ended;
  }
  const pid_t pid = announcement.value;
  switch (announcement.kind) {
  case Announcement::ready:
    if (passed[0] < 0 || pid <= 0)
      break;
    spares_.push_back({pid, passed[0]});
    return Heard::spare;
  case Announcement::gone:
    // Announced and not taken, or never announced at all: reaped here. One sent a request is
    // its watcher's to reap, and one this has reaped already is not its child any more.
    if (const auto found = std::find_if(spares_.begin(), spares_.end(),
                                        [pid](const Spare& spare) { return spare.pid == pid; });
        found != spares_.end()) {
      drop_spare(found);
    } else if (pid > 0 && std::find(handled_.begin(), handled_.end(), pid) == handled_.end()) {
      reap(pid); // never announced
      handled(pid);
    }
    return Heard::news;
  case Announcement::fork_failed:
    fork_failure_ = announcement.value;
    return Heard::news;
  }
  if (passed[0] >= 0)
    close(passed[0]);
  return Heard::ended; // not an announcement of the waiting worker's
}

void WaitingWorker::reap(pid_t child) {
  if (host_ != getpid())
    return; // a copy of the host made by fork: not its child
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void WaitingWorker::drop_spare(std::deque<Spare>::iterator spare) {
  close(spare->socket);
  const pid_t pid = spare->pid;
  spares_.erase(spare);
  reap(pid);
  handled(pid);
}

void WaitingWorker::handled(pid_t spare) {
  handled_[handled_next_++ % handled_.size()] = spare;
}

void WaitingWorker::drop_spares() {
  while (!spares_.empty())
    drop_spare(spares_.begin());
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
  const pid_t host = getpid();
  // The program binds every symbol of its libraries as it starts (LD_BIND_NOW), so that a run's
  // worker, a fresh copy of it, finds them bound instead of resolving and writing each one
  // again; it takes the variable out of its environment when it was set for this alone, so a
  // run sees the host's environment.
  const std::string host_text = std::to_string(host);
  const bool bind_now_added = getenv(bind_now_variable) == nullptr;
  std::vector<const char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable)
    environment.push_back(*variable);
  if (bind_now_added)
    environment.push_back(bind_now_setting);
  environment.push_back(nullptr);
  const char* arguments[] = {program_.c_str(), plugin_.path().c_str(), host_text.c_str(),
                             bind_now_added ? waiting_bind_now_added : nullptr, nullptr};
  std::fflush(nullptr);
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
      if (moved >= 0 && dup2(moved, served_channel) == served_channel)
        execve(program_.c_str(), const_cast<char* const*>(arguments),
               const_cast<char* const*>(environment.data()));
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
  drop_spares();
  // A copy of the host made by fork holds the waiting worker of the process it was copied from,
  // which is not its own to end.
  if (host_ == getpid()) {
    if (pid_ > 0)
      reap(pid_);
    // The spares it forked and this has not heard of yet announce themselves, or are said gone,
    // before the channel ends: each is reaped.
    while (socket_ >= 0 && read_announcement() != Heard::ended)
      drop_spares();
  }
  if (socket_ >= 0)
    close(socket_);
  socket_ = pid_ = -1;
  fork_failure_ = 0;
}

std::optional<StartedWorker> WaitingWorker::request(const Challenge& challenge,
                                                    const satisfiability::Seed& seed,
                                                    const RunOptions& options) {
  // A spare that has died (killed, say) may still take a request without a refusal: the kernel
  // can release its end of the socket after the process is already seen to have ended, and
  // the run would then be told as a crash of a worker that never had it. Its end is asked first.
  siginfo_t ended{};
  if (waitid(P_PID, spares_.front().pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      ended.si_pid == spares_.front().pid) {
    drop_spare(spares_.begin());
    return std::nullopt;
  }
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
  const int to = spares_.front().socket;
  const ssize_t sent = send_with_descriptors(to, &header, sizeof header, passed);
  bool delivered = sent > 0 && send_all(to, reinterpret_cast<const char*>(&header) + sent,
                                        sizeof header - static_cast<std::size_t>(sent));
  if (delivered && header.uniform_width == 0) {
    std::vector<std::uint64_t> lengths;
    lengths.reserve(challenge.clauses.size());
    for (const auto clause : challenge.clauses)
      lengths.push_back(clause.size());
    delivered = send_all(to, lengths.data(), lengths.size() * sizeof(std::uint64_t));
  }
  delivered = delivered && send_all(to, literals.data(), literals.size() * sizeof(Literal));
  if (delivered && options.hyperparameters)
    delivered = send_all(to, options.hyperparameters->data(), options.hyperparameters->size());
  for (auto& ends : channels)
    close(std::exchange(ends[1], -1));
  if (!delivered) { // the spare has gone (killed, say)
    close_all();
    drop_spare(spares_.begin());
    return std::nullopt;
  }
  // What was sent stays for the spare to read after this end is closed.
  const Spare spare = spares_.front();
  spares_.pop_front();
  close(spare.socket);
  handled(spare.pid);
  return adopt_worker(spare.pid, std::exchange(channels[0][0], -1),
                      std::exchange(channels[1][0], -1), std::exchange(channels[2][0], -1), start);
}

bool WaitingWorker::await_spare() {
  // The channel ends once the waiting worker has gone and so has any spare it forked that had
  // not announced itself yet, so this wait ends too.
  while (spares_.empty()) {
    if (fork_failure_ != 0)
      throw_errno(std::exchange(fork_failure_, 0), "the waiting worker cannot fork a run's worker");
    if (read_announcement() == Heard::ended)
      return false;
  }
  return true;
}

StartedWorker WaitingWorker::start(const Challenge& challenge, const satisfiability::Seed& seed,
                                   const RunOptions& options) {
  std::lock_guard lock(mutex_);
  // A spare found gone is passed over for the next; a waiting worker found gone is replaced once,
  // and a second that goes at once is a fault.
  int replaced = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (pid_ > 0 && host_ != getpid())
      end_wait(); // this process is a copy of the host: it forks its runs from a worker of its own
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_)
      pid_ = 0; // reaped: its spares are still to be heard of and reaped
    if (pid_ == 0)
      end_wait();
    if (pid_ < 0)
      launch();
    if (await_spare()) {
      if (auto worker = request(challenge, seed, options))
        return std::move(*worker);
      continue;
    }
    end_wait();
    if (replaced++ > 0)
      break;
  }
  throw_errno(EPIPE, "the waiting worker ended before it started the run's worker");
}

RunResult WaitingWorker::run(const Challenge& challenge, const satisfiability::Seed& seed,
                             const RunOptions& options, const Cancellation* cancellation) {
  if (auto refused = refused_run(challenge, options))
    return std::move(*refused);
  StartedWorker worker = start(challenge, seed, options);
  const auto defer = [this](pid_t ended, int pidfd) {
    std::lock_guard lock(mutex_);
    if (reaper_ == nullptr || reaper_by_ != getpid()) {
      reaper_ = new Reaper; // in a copy made by fork, the original's is left as it is
      reaper_by_ = getpid();
    }
    reaper_->reap(ended, pidfd);
  };
  return watch_run(challenge, options, RunControl{&worker, cancellation, {}, nullptr, defer});
}

} // namespace zun::host
