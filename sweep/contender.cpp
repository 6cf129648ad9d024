#include "sweep/contender.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/child_processes.hpp"
#include "runtime/stop_request.hpp"
#include "runtime/verify.hpp"
#include "sweep/run_record.hpp"

namespace zun::host {

namespace {

using Clock = std::chrono::steady_clock;

// The last bytes of standard error kept for a record's error text.
constexpr std::size_t error_tail_bytes = 4096;

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Closes the descriptors of a failed start, keeping errno for the error it throws.
void close_keeping_errno(std::initializer_list<int> fds) {
  const int fault = errno;
  for (const int fd : fds)
    close(fd);
  errno = fault;
}

// The search resumes after the inserted text, so a path that itself holds {} is not expanded
// again; rescanning it would never end.
std::string replaced(std::string word, std::string_view from, std::string_view to) {
  for (std::size_t at = word.find(from); at != std::string::npos;
       at = word.find(from, at + to.size()))
    word.replace(at, from.size(), to);
  return word;
}

double seconds_of(const timeval& time) {
  return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// Hands what fd has now to take; false at the end of the stream.
bool drain(int fd, const std::function<void(std::string_view)>& take) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno == EAGAIN;
    if (got == 0)
      return false;
    take({buffer, static_cast<std::size_t>(got)});
  }
}

[[noreturn]] void exec_child(const std::vector<std::string>& words, int out, int err, int report,
                             pid_t parent) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL); // the contender ends with its runner
  if (getppid() != parent)
    _exit(127);
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
      dup2(err, STDERR_FILENO) < 0) {
    const int fault = errno;
    (void)!write(report, &fault, sizeof fault);
    _exit(127);
  }
  // Out of the host's process group now: a signal to that group no longer reaches it, and its
  // own signals act as they do for any program started from a shell.
  restore_stop_signals_for_exec();
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> argv;
  for (const std::string& word : words)
    argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  const int fault = errno;
  (void)!write(report, &fault, sizeof fault);
  _exit(127);
}

// The output byte by byte: v lines go into the model word by word (a line of any length, in
// pieces of any size), every other line into the kept text, up to its cap.
class OutputReader {
public:
  OutputReader(ContenderModel& model, std::uint64_t num_variables, std::string& kept,
               std::size_t cap, bool& cut)
      : model_(model), num_variables_(num_variables), kept_(kept), cap_(cap), cut_(cut) {}

  void feed(std::string_view bytes) {
    for (const char c : bytes) {
      switch (state_) {
      case State::line_start:
        if (c == 'v')
          state_ = State::after_v;
        else
          other(c);
        break;
      case State::after_v:
        if (c == ' ' || c == '\t' || c == '\r') {
          state_ = State::v_line;
        } else if (c == '\n') {
          state_ = State::line_start;
        } else {
          keep('v');
          other(c);
        }
        break;
      case State::v_line:
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
          end_word();
          if (c == '\n')
            state_ = State::line_start;
        } else if (word_.size() < max_word) {
          word_ += c;
        } else {
          word_overlong_ = true;
        }
        break;
      case State::other:
        other(c);
        break;
      }
    }
  }

  // At the end of the output: a last word without a line end.
  void finish() {
    if (state_ == State::v_line)
      end_word();
  }

private:
  enum class State { line_start, after_v, v_line, other };
  static constexpr std::size_t max_word = 24; // longer than any literal

  void keep(char c) {
    if (kept_.size() < cap_)
      kept_ += c;
    else
      cut_ = true;
  }
  void other(char c) {
    keep(c);
    state_ = c == '\n' ? State::line_start : State::other;
  }

  void end_word() {
    if (!word_.empty() && model_.problem.empty())
      take(word_overlong_ ? word_ + "..." : word_);
    word_.clear();
    word_overlong_ = false;
  }

  void take(std::string_view word) {
    std::int64_t literal = 0;
    const auto [at, fault] = std::from_chars(word.data(), word.data() + word.size(), literal);
    if (fault != std::errc() || at != word.data() + word.size()) {
      model_.problem = fmt::format("a v line holds '{}', which is no literal", word);
      return;
    }
    if (literal == 0)
      return;
    const std::uint64_t variable =
        literal < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(literal) : literal;
    if (variable > num_variables_) {
      model_.problem = fmt::format("its model names variable {} of {}", variable, num_variables_);
      return;
    }
    if (++model_.literals > num_variables_) {
      model_.problem = fmt::format("its model names more literals than the formula's {} variables",
                                   num_variables_);
      return;
    }
    if (model_.values.empty())
      model_.values.assign(num_variables_, 2);
    std::uint8_t& value = model_.values[variable - 1];
    const std::uint8_t given = literal > 0 ? 1 : 0;
    if (value != 2 && value != given)
      model_.problem = fmt::format("its model gives variable {} both values", variable);
    value = given;
  }

  ContenderModel& model_;
  std::uint64_t num_variables_;
  std::string& kept_;
  std::size_t cap_;
  bool& cut_;
  State state_ = State::line_start;
  std::string word_;
  bool word_overlong_ = false;
};

// What the output says besides the model: the s line's answer.
struct Answer {
  std::string status;      // "SATISFIABLE", "UNSATISFIABLE", "UNKNOWN" or empty
  std::string two_answers; // the s lines disagree
};

Answer read_answer(std::string_view output) {
  Answer answer;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.starts_with("s ")) {
      std::string_view status = line.substr(2);
      while (!status.empty() && status.front() == ' ')
        status.remove_prefix(1);
      if (!answer.status.empty() && answer.status != status && answer.two_answers.empty())
        answer.two_answers = fmt::format("two answers: s {} and s {}", answer.status, status);
      answer.status = std::string(status);
    }
  }
  return answer;
}

} // namespace

Result<std::vector<std::string>> split_command(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      if (in_word)
        words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (++i < text.size())
        word += text[i];
    } else if (c == '\'' || c == '"') {
      const std::size_t open = i;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (c == '"' && text[i] == '\\' && i + 1 < text.size() &&
            (text[i + 1] == '"' || text[i + 1] == '\\'))
          ++i;
        word += text[i];
      }
      if (i == text.size())
        return failure(exit_usage, "the command '{}' leaves the quote at offset {} open", text,
                       open);
    } else {
      word += c;
    }
  }
  if (in_word)
    words.push_back(std::move(word));
  if (words.empty())
    return Failure{exit_usage, "the command is empty"};
  return words;
}

std::vector<std::string> contender_arguments(const std::vector<std::string>& command,
                                             const std::string& given, std::uint64_t seed) {
  // A path that starts with '-' would be read as an option.
  const std::string instance = given.starts_with('-') ? "./" + given : given;
  std::vector<std::string> words;
  bool placed = false;
  for (const std::string& word : command) {
    const std::string with_seed = replaced(word, "{seed}", std::to_string(seed));
    placed = placed || with_seed.find("{}") != std::string::npos;
    words.push_back(replaced(with_seed, "{}", instance));
  }
  if (!placed)
    words.push_back(instance);
  return words;
}

namespace {

using Take = std::function<void(std::string_view)>;

// A contender started and watched from this process.
struct RunningContender {
  pid_t pid = -1;          // also its process group
  int out = -1, err = -1;  // the read ends of its standard output and error, non-blocking
  bool out_open = true;    //   until each ends
  bool err_open = true;    //
  int ended = -1;          // its pidfd, readable once it has ended (-1 without pidfd_open)
  Clock::time_point start; // just before the fork
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

// Forks and runs the contender in a process group of its own; end.start_error says why it could
// not be run.
RunningContender start_contender(const std::vector<std::string>& words, ContenderEnd& end) {
  // A start that fails closes what it opened: a runner goes on to its next case, and a
  // descriptor left for each failure would soon leave it none.
  int out[2], err[2], report[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    throw_errno("cannot create a pipe for a contender");
  if (pipe2(err, O_CLOEXEC) != 0) {
    close_keeping_errno({out[0], out[1]});
    throw_errno("cannot create a pipe for a contender");
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    close_keeping_errno({out[0], out[1], err[0], err[1]});
    throw_errno("cannot create a pipe for a contender");
  }
  RunningContender running;
  running.start = Clock::now();
  const pid_t parent = getpid();
  running.pid = fork();
  if (running.pid < 0) {
    close_keeping_errno({out[0], out[1], err[0], err[1], report[0], report[1]});
    throw_fork_failure(errno, "cannot start a contender");
  }
  if (running.pid == 0)
    exec_child(words, out[1], err[1], report[1], parent);
  setpgid(running.pid, running.pid); // also here, so the group exists before any signal is sent
  for (int fd : {out[1], err[1], report[1]})
    close(fd);
  int fault = 0;
  ssize_t got;
  while ((got = read(report[0], &fault, sizeof fault)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof fault))
    end.start_error = fmt::format("cannot run {}: {}", words[0], std::strerror(fault));
  for (int fd : {out[0], err[0]})
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  running.out = out[0];
  running.err = err[0];
  // Readable once the contender has ended, so its end is seen at once (-1 on kernels without
  // pidfd_open: then the 20 ms waits see it).
  running.ended = static_cast<int>(syscall(SYS_pidfd_open, running.pid, 0));
  return running;
}

// Reads the contender's output as it comes until it ends: at the timeout its group is sent
// SIGTERM, and SIGKILL once the grace is over. Its wait status and usage go to status and usage.
void watch_contender(RunningContender& running, std::optional<double> timeout_seconds,
                     const Take& take_output, const Take& take_error, ContenderEnd& end,
                     int& status, rusage& usage) {
  double kill_at = 0;
  for (bool ended = false; !ended;) {
    const double now = running.elapsed();
    if (timeout_seconds && !end.timed_out && now >= *timeout_seconds) {
      end.timed_out = true;
      kill(-running.pid, SIGTERM);
      kill_at = now + term_grace_seconds;
    }
    if (end.timed_out && !end.killed && now >= kill_at) {
      end.killed = true;
      kill(-running.pid, SIGKILL);
    }
    pollfd fds[3];
    nfds_t count = 0;
    if (running.out_open)
      fds[count++] = {running.out, POLLIN, 0};
    if (running.err_open)
      fds[count++] = {running.err, POLLIN, 0};
    if (running.ended >= 0)
      fds[count++] = {running.ended, POLLIN, 0};
    // The contender's end wakes the wait (its pidfd); the limits are checked by the clock at
    // least every 20 ms.
    poll(fds, count, 20);
    if (running.out_open)
      running.out_open = drain(running.out, take_output);
    if (running.err_open)
      running.err_open = drain(running.err, take_error);
    const pid_t done = wait4(running.pid, &status, WNOHANG, &usage);
    if (done == running.pid)
      ended = true;
    else if (done < 0 && errno != EINTR)
      throw_errno("cannot wait for a contender");
  }
}

} // namespace

ContenderEnd run_contender(const std::vector<std::string>& words,
                           std::optional<double> timeout_seconds, std::size_t output_cap,
                           std::optional<std::uint64_t> num_variables) {
  ContenderEnd end;
  std::optional<OutputReader> reader; // the v lines read as they come
  if (num_variables) {
    end.model.emplace();
    reader.emplace(*end.model, *num_variables, end.output, output_cap, end.output_cut);
  }
  // Standard output: its v lines into the model, or all of it kept, up to the cap; standard
  // error: its last bytes.
  const Take take_output = [&](std::string_view bytes) {
    if (reader) {
      reader->feed(bytes);
      return;
    }
    const std::size_t room = output_cap - std::min(output_cap, end.output.size());
    end.output.append(bytes.substr(0, room));
    end.output_cut = end.output_cut || bytes.size() > room;
  };
  const Take take_error = [&](std::string_view bytes) {
    end.error_tail.append(bytes);
    if (end.error_tail.size() > error_tail_bytes)
      end.error_tail.erase(0, end.error_tail.size() - error_tail_bytes);
  };
  // What the contender leaves behind, even in a session of its own, comes to this process
  // when its parent ends, and is ended here with it.
  become_subreaper();
  const std::vector<pid_t> known_children = child_processes();
  RunningContender running = start_contender(words, end);
  rusage usage{};
  int status = 0;
  watch_contender(running, timeout_seconds, take_output, take_error, end, status, usage);
  end.wall_seconds = running.elapsed();
  // What it wrote before it ended, then whatever it left behind goes too: its group, then
  // every descendant, adopted by this process once its parent is gone.
  kill(-running.pid, SIGKILL);
  end_adopted_children(known_children);
  if (running.out_open)
    drain(running.out, take_output);
  if (running.err_open)
    drain(running.err, take_error);
  close(running.out);
  close(running.err);
  if (running.ended >= 0)
    close(running.ended);
  if (reader)
    reader->finish();
  end.wait_status = status;
  end.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  end.max_rss_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // ru_maxrss is in KiB
  return end;
}

void classify_contender(const ContenderEnd& end, const satisfiability::Challenge& challenge,
                        results::RunRecord& record) {
  record.wall_seconds = end.wall_seconds;
  record.cpu_seconds = end.cpu_seconds;
  record.max_rss_bytes = end.max_rss_bytes;
  if (WIFEXITED(end.wait_status) && WEXITSTATUS(end.wait_status) != 0)
    record.exit_status = WEXITSTATUS(end.wait_status);
  auto fail = [&record](Outcome outcome, std::string error) {
    record.outcome = outcome;
    if (!error.empty())
      record.error = std::move(error);
  };
  if (!end.start_error.empty())
    return fail(Outcome::solver_error, end.start_error);
  if (end.timed_out)
    return fail(Outcome::timed_out, end.killed
                                        ? fmt::format("it ignored SIGTERM and was killed {} s "
                                                      "later",
                                                      term_grace_seconds)
                                        : "");
  if (WIFSIGNALED(end.wait_status)) {
    record.signal = WTERMSIG(end.wait_status);
    record.signal_name = signal_name(*record.signal);
    return fail(Outcome::crashed, "");
  }
  const Answer answer = read_answer(end.output);
  const std::string cut =
      end.output_cut ? fmt::format(" (its output beyond {} bytes was not read)", end.output.size())
                     : "";
  if (answer.status.empty() || answer.status == "UNKNOWN") {
    const int code = WEXITSTATUS(end.wait_status);
    if (code != 0 && code != 10 && code != 20)
      return fail(Outcome::solver_error,
                  fmt::format("it exited with status {} without an answer{}{}", code,
                              end.error_tail.empty() ? "" : ": ", end.error_tail));
    return fail(Outcome::unsolved, answer.status.empty() ? "no s line in its output" + cut : "");
  }
  if (!answer.two_answers.empty())
    return fail(Outcome::solver_error, answer.two_answers);
  if (answer.status == "UNSATISFIABLE")
    return fail(Outcome::unsatisfiable, "");
  if (answer.status != "SATISFIABLE")
    return fail(Outcome::solver_error, fmt::format("'s {}' is no answer", answer.status));
  // A claimed model: every variable named at most once, within the formula; the rest unassigned.
  ContenderModel read;
  if (!end.model) { // the output was kept whole: its v lines are read here
    std::string ignored;
    bool ignored_cut = false;
    OutputReader reader(read, challenge.num_variables, ignored, 0, ignored_cut);
    reader.feed(end.output);
    reader.finish();
  }
  const ContenderModel& claimed = end.model ? *end.model : read;
  std::vector<std::uint8_t> model = claimed.values;
  if (model.empty())
    model.assign(challenge.num_variables, 2);
  record.solution = solution_text(model);
  if (!claimed.problem.empty())
    return fail(Outcome::wrong, claimed.problem + cut);
  const SaveCheck check = check_assignment(challenge, model, true);
  record.unsatisfied_clauses = check.unsatisfied_clauses;
  if (!check.satisfies())
    return fail(Outcome::wrong,
                fmt::format("its model leaves {} clauses unsatisfied (clause {} the first){}",
                            check.unsatisfied_clauses, check.first_unsatisfied.value_or(0) + 1,
                            cut));
  record.outcome = Outcome::solved;
}

} // namespace zun::host
