#include "sweep/sweep.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "io/seed_text.hpp"
#include "runtime/refutation.hpp"
#include "runtime/stop_request.hpp"
#include "runtime/worker.hpp"
#include "sweep/run_record.hpp"

namespace zun::host {

namespace {

using Clock = std::chrono::steady_clock;
using satisfiability::Challenge;
using satisfiability::Seed;

Seed decimal_seed(std::uint64_t k) {
  Seed seed{};
  for (int i = 0; i < 8; ++i)
    seed[i] = static_cast<std::uint8_t>(k >> (8 * i));
  return seed;
}

std::string duration_text(double seconds) {
  const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
  if (whole < 60)
    return fmt::format("{}s", whole);
  if (whole < 3600)
    return fmt::format("{}m{:02}s", whole / 60, whole % 60);
  return fmt::format("{}h{:02}m{:02}s", whole / 3600, whole / 60 % 60, whole % 60);
}

// ---- the runner process ----

// What a runner sends: 'R' and the record line with its newline, or 'E' and why it has none.
[[noreturn]] void run_case(const PluginLibrary& plugin, const SweepCase& sweep_case,
                           const RunOptions& options, int fd) {
  std::string message;
  try {
    const Challenge challenge =
        Challenge::generate_instance(sweep_case.seed, sweep_case.difficulty);
    const RunResult result = run_challenge(plugin, challenge, options);
    const std::string seed = seed_hex(sweep_case.seed);
    RunContext context;
    context.instance = fmt::format("generated: seed {} variables {} clauses-per-thousand {}", seed,
                                   sweep_case.difficulty.num_variables,
                                   sweep_case.difficulty.clauses_per_thousand_variables);
    context.plugin = plugin.path();
    context.hyperparameters = options.hyperparameters;
    context.num_variables = challenge.num_variables;
    context.num_clauses = challenge.clauses.size();
    if (result.outcome != Outcome::solved && result.outcome != Outcome::invalid_challenge)
      context.unsatisfiable = refuted_by_propagation(challenge);
    context.timeout = options.timeout_seconds;
    results::RunRecord record = run_record(context, result);
    record.seed = seed;
    record.density_recorded = true;
    record.clauses_per_thousand_variables = sweep_case.difficulty.clauses_per_thousand_variables;
    const std::string line = "R" + record_line(record) + "\n";
    _exit(write_all(fd, line.data(), line.size()) ? 0 : 1);
  } catch (const std::bad_alloc&) {
    message = "not enough memory to generate or run the instance";
  } catch (const std::exception& fault) {
    message = fault.what();
  }
  message = "E" + message;
  _exit(write_all(fd, message.data(), message.size()) ? 2 : 3);
}

struct Runner {
  pid_t pid = -1;
  int fd = -1;       // read end of the runner's pipe
  std::size_t index; // into the cases to run
  std::string bytes; // what it sent so far

  // The runner has sent its whole record: 'R', the line, its line feed.
  bool sent_record() const { return bytes.size() > 1 && bytes[0] == 'R' && bytes.back() == '\n'; }
};

std::string describe(const SweepCase& sweep_case) {
  return fmt::format("seed {} variables {} clauses-per-thousand {}", seed_hex(sweep_case.seed),
                     sweep_case.difficulty.num_variables,
                     sweep_case.difficulty.clauses_per_thousand_variables);
}

std::string status_text(int status) {
  if (WIFEXITED(status))
    return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return fmt::format("signal {} ({})", WTERMSIG(status), signal_name(WTERMSIG(status)));
  return "an unknown end";
}

// On a stop request: a runner whose whole record is in is finished (recorded); the others are
// killed (their workers die with them) and reaped, their half-sent bytes dropped.
template <class Finish> void end_runners_on_stop(std::vector<Runner>& active, Finish& finish) {
  for (Runner& runner : active) {
    if (runner.sent_record()) {
      finish(runner);
      continue;
    }
    kill(runner.pid, SIGKILL);
    while (waitpid(runner.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(runner.fd);
  }
  active.clear();
}

} // namespace

std::vector<SweepCase> sweep_cases(const SweepPlan& plan, const Shard& shard) {
  std::vector<SweepCase> cases;
  if (plan.last_seed < plan.first_seed || shard.count == 0 || shard.index >= shard.count)
    return cases;
  const std::uint64_t seeds = plan.last_seed - plan.first_seed; // one less than their number
  std::uint64_t number = 0;
  for (const satisfiability::Difficulty& difficulty : plan.difficulties) {
    for (std::uint64_t s = 0;; ++s) {
      if (number % shard.count == shard.index)
        cases.push_back({decimal_seed(plan.first_seed + s), difficulty});
      ++number;
      if (s == seeds)
        break;
    }
  }
  return cases;
}

results::CaseKey case_key(const SweepCase& sweep_case) {
  results::CaseKey key;
  key.solver = results::plugin_solver;
  key.num_variables = sweep_case.difficulty.num_variables;
  key.clauses_per_thousand_variables = sweep_case.difficulty.clauses_per_thousand_variables;
  key.seed = seed_hex(sweep_case.seed);
  return key;
}

ResultsFile read_results_file(const std::string& path) {
  ResultsFile file;
  const results::ReadEnd end = results::read_records_file(
      path,
      [&file](results::RunRecord&& run, std::string_view, std::uint64_t) {
        if (auto key = results::case_key(run))
          file.cases.insert(std::move(*key));
        file.runs.push_back(std::move(run));
      },
      &file.exists);
  file.error = end.error;
  file.malformed = end.malformed;
  if (!file.error.empty()) {
    file.runs.clear();
    file.cases.clear();
  }
  file.valid_bytes = end.valid_bytes;
  file.dropped_bytes = end.dropped_bytes;
  file.needs_newline = end.needs_newline;
  return file;
}

SweepResult run_sweep(const PluginLibrary& plugin, const std::vector<SweepCase>& cases,
                      const SweepOptions& options) {
  SweepResult sweep;
  sweep.cases = cases.size();

  int out_fd = -1;
  ResultsFile earlier;
  if (!options.out.empty()) {
    earlier = read_results_file(options.out);
    if (!earlier.error.empty()) {
      sweep.fault = earlier.malformed ? SweepFault::results_malformed : SweepFault::results_io;
      sweep.error = earlier.error;
      return sweep;
    }
    if (earlier.exists && !options.resume && (earlier.valid_bytes + earlier.dropped_bytes) > 0) {
      sweep.fault = SweepFault::results_in_the_way;
      sweep.error = fmt::format("{} already holds results; add --resume to continue that sweep, "
                                "or name another file",
                                options.out);
      return sweep;
    }
    // Resuming with another budget or other hyperparameters would mix two sweeps in one file.
    for (const results::RunRecord& run : earlier.runs) {
      const bool other_budget = run.fuel_budget && *run.fuel_budget != options.run.fuel;
      const bool other_text =
          run.hyperparameters_recorded && run.hyperparameters != options.run.hyperparameters;
      if (!other_budget && !other_text)
        continue;
      sweep.fault = SweepFault::results_mismatch;
      sweep.error = fmt::format(
          "{} holds runs of another sweep (seed {}, {} variables, {} per thousand was run with "
          "{}); "
          "resume with the same --fuel and --hyperparameters, or name another file",
          options.out, run.seed, run.num_variables, run.clauses_per_thousand_variables,
          other_budget          ? fmt::format("fuel budget {}", *run.fuel_budget)
          : run.hyperparameters ? fmt::format("hyperparameters {}", *run.hyperparameters)
                                : std::string("no hyperparameters"));
      return sweep;
    }
    out_fd = open(options.out.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out_fd < 0) {
      sweep.fault = SweepFault::results_io;
      sweep.error =
          fmt::format("{}: cannot open for writing: {}", options.out, std::strerror(errno));
      return sweep;
    }
    bool ready = true;
    if (earlier.dropped_bytes > 0)
      ready = ftruncate(out_fd, static_cast<off_t>(earlier.valid_bytes)) == 0;
    if (ready && earlier.needs_newline)
      ready = write_all(out_fd, "\n", 1);
    if (!ready) {
      sweep.fault = SweepFault::results_io;
      sweep.error = fmt::format("{}: cannot write: {}", options.out, std::strerror(errno));
      close(out_fd);
      return sweep;
    }
    sweep.runs = std::move(earlier.runs);
  }

  std::vector<std::size_t> todo;
  std::set<results::CaseKey> skipped;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    results::CaseKey key = case_key(cases[i]);
    if (earlier.cases.count(key) > 0) {
      ++sweep.skipped;
      skipped.insert(std::move(key));
    } else
      todo.push_back(i);
  }

  std::uint64_t solved = 0; // of the shard's cases, for the progress line
  for (const results::RunRecord& run : sweep.runs) {
    const auto key = results::case_key(run);
    if (run.solved() && key && skipped.erase(*key) > 0)
      ++solved;
  }

  const auto start = Clock::now();
  auto show_progress = [&](bool last) {
    if (!options.progress)
      return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t done = sweep.skipped + sweep.ran + sweep.failures.size();
    const std::uint64_t left = sweep.cases - done;
    const std::uint64_t finished_now = sweep.ran + sweep.failures.size();
    const std::string eta = left == 0 ? "0s"
                            : finished_now == 0
                                ? "unknown"
                                : duration_text(elapsed / double(finished_now) * double(left));
    const std::string line =
        fmt::format("\r\033[Kzun bench: {}/{} done, {} solved, {} elapsed, {} left{}", done,
                    sweep.cases, solved, duration_text(elapsed), eta, last ? "\n" : "");
    write_all(STDERR_FILENO, line.data(), line.size());
  };

  auto finish = [&](Runner& runner) {
    int status = 0;
    while (waitpid(runner.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(runner.fd);
    const SweepCase& sweep_case = cases[todo[runner.index]];
    const std::string& bytes = runner.bytes;
    if (runner.sent_record()) {
      const std::string line = bytes.substr(1);
      std::optional<results::RunRecord> run;
      const results::ReadEnd read =
          results::read_records(std::string_view(line), "",
                                [&run](results::RunRecord&& record, std::string_view,
                                       std::uint64_t) { run = std::move(record); });
      if (!run || !read.error.empty()) {
        sweep.failures.push_back(describe(sweep_case) + ": the runner sent an unreadable record");
        return;
      }
      if (out_fd >= 0 && sweep.error.empty() && !write_all(out_fd, line.data(), line.size())) {
        sweep.fault = SweepFault::results_io;
        sweep.error = fmt::format("{}: cannot write: {}", options.out, std::strerror(errno));
      }
      solved += run->solved() ? 1 : 0;
      sweep.runs.push_back(std::move(*run));
      ++sweep.ran;
    } else if (!bytes.empty() && bytes[0] == 'E') {
      sweep.failures.push_back(fmt::format("{}: {}", describe(sweep_case), bytes.substr(1)));
    } else {
      sweep.failures.push_back(fmt::format("{}: the runner ended with {} and no record",
                                           describe(sweep_case), status_text(status)));
    }
  };

  std::vector<Runner> active;
  std::vector<pollfd> fds;
  std::size_t next = 0;
  const unsigned jobs = std::max(1u, options.jobs);
  if (!todo.empty())
    show_progress(false);
  const auto stopping = [] { return stop_signal() != 0; };
  while ((next < todo.size() && sweep.error.empty() && !stopping()) || !active.empty()) {
    if (stopping()) {
      end_runners_on_stop(active, finish);
      sweep.stopped_by = stop_signal();
      break;
    }
    while (active.size() < jobs && next < todo.size() && sweep.error.empty()) {
      int pipe_fds[2];
      if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create a runner pipe");
      const pid_t sweeper = getpid();
      const pid_t pid = fork();
      if (pid < 0) {
        const int fault = errno;
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (!active.empty())
          break; // try again once a runner has ended
        throw std::system_error(fault, std::generic_category(), "cannot start a runner process");
      }
      if (pid == 0) {
        // A runner ends with the sweep (and its worker with it), so a killed sweep leaves no
        // runs going on that nobody will record.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != sweeper)
          _exit(126);
        close(pipe_fds[0]);
        for (const Runner& other : active)
          close(other.fd);
        if (out_fd >= 0)
          close(out_fd);
        run_case(plugin, cases[todo[next]], options.run, pipe_fds[1]);
      }
      close(pipe_fds[1]);
      active.push_back({pid, pipe_fds[0], next, {}});
      ++next;
    }
    if (active.empty())
      break;
    fds.clear();
    for (const Runner& runner : active)
      fds.push_back({runner.fd, POLLIN, 0});
    if (stop_wake_fd() >= 0)
      fds.push_back({stop_wake_fd(), POLLIN, 0}); // wakes the loop, which then stops
    const int ready = poll(fds.data(), fds.size(), options.progress ? 1000 : -1);
    if (ready < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "cannot wait for the runners");
    bool changed = false;
    for (std::size_t i = active.size(); i-- > 0;) {
      if (fds[i].revents == 0)
        continue;
      char buffer[1 << 16];
      const ssize_t got = read(active[i].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN))
        continue;
      if (got > 0) {
        active[i].bytes.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      finish(active[i]);
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
    if (changed || ready == 0)
      show_progress(false);
  }
  show_progress(true);
  if (out_fd >= 0 && close(out_fd) != 0 && sweep.error.empty()) {
    sweep.fault = SweepFault::results_io;
    sweep.error = fmt::format("{}: cannot write: {}", options.out, std::strerror(errno));
  }
  return sweep;
}

} // namespace zun::host
