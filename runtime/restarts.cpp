// The worker of a sequence reports over its result channel in records of its own:
//   'W'                          a run of the sequence saved a satisfying assignment
//   'R' u64 runs, seed (32 bytes), f64 cpu seconds, then the reported run (result_wire.hpp)
#include "runtime/restarts.hpp"

#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <sys/wait.h>

#include "runtime/abi_challenge.hpp"
#include "runtime/portfolio.hpp"
#include "runtime/refutation.hpp"
#include "runtime/result_wire.hpp"
#include "runtime/stop_request.hpp"
#include "runtime/verify.hpp"
#include "runtime/whole_transfer.hpp"

namespace zun::host {

namespace {

using Clock = std::chrono::steady_clock;
using satisfiability::Challenge;
using satisfiability::Seed;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// No seed solves a formula the host refutes; a failure to try (no memory) refutes nothing.
bool refuted(const Challenge& challenge) {
  try {
    return refuted_by_propagation(challenge);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

} // namespace

Seed restart_seed(const Seed& base, const RestartPlan& plan, std::uint64_t run) {
  return portfolio_seed(base, plan.first + run * plan.stride); // both wrap, as the seeds do
}

RestartsResult run_restarts(const PluginLibrary& plugin, const Challenge& challenge,
                            const RunOptions& options, const RestartPlan& plan,
                            const Cancellation* cancellation,
                            const std::function<void()>& on_solution, const RunStarted& started,
                            const WatchTick* tick) {
  RestartsResult sequence;
  if (challenge_problem(challenge)) {
    sequence.result = run_challenge(plugin, challenge, options); // refused: no worker starts
    sequence.summary = {1, restart_seed(challenge.seed, plan, 0), 0};
    return sequence;
  }
  const Clock::time_point start = Clock::now();
  const AbiChallenge abi(challenge);
  std::int64_t fuel_used = 0;
  bool refutation_tried = false;
  for (std::uint64_t run = 0;; ++run) {
    RunOptions this_run = options;
    if (options.timeout_seconds) // a deadline that has just passed still gives the run a moment
      this_run.timeout_seconds = std::max(*options.timeout_seconds - seconds_since(start), 1e-3);
    const Seed seed = restart_seed(challenge.seed, plan, run);
    zun_challenge view = abi.view();
    std::memcpy(view.seed, seed.data(), sizeof view.seed);
    if (started)
      started(run, seed, fuel_used);
    StartedWorker worker = start_challenge_worker(plugin, view, this_run);
    RunResult result =
        watch_run(challenge, this_run, RunControl{&worker, cancellation, on_solution, tick, {}});
    sequence.summary.runs = run + 1;
    sequence.summary.seed = seed;
    sequence.summary.cpu_seconds += result.cpu_seconds.value_or(0);
    if (__builtin_add_overflow(fuel_used, std::max<std::int64_t>(result.fuel_used().value_or(0), 0),
                               &fuel_used))
      fuel_used = std::numeric_limits<std::int64_t>::max();
    sequence.result = std::move(result);

    if (sequence.result.outcome != Outcome::unsolved || stop_signal() != 0 ||
        (cancellation != nullptr && cancellation->cancelled()))
      break;
    if (plan.fuel_limit && fuel_used >= *plan.fuel_limit)
      break;
    if (!refutation_tried) {
      refutation_tried = true;
      if (refuted(challenge))
        break;
    }
    if (options.timeout_seconds && seconds_since(start) >= *options.timeout_seconds)
      break;
  }
  sequence.result.wall_seconds = seconds_since(start);
  return sequence;
}

StartedWorker start_restarts_worker(const PluginLibrary& plugin, const Challenge& challenge,
                                    const RunOptions& options, const RestartPlan& plan,
                                    const Cancellation* cancellation,
                                    const SequenceFuelSlot* progress) {
  const std::optional<SequenceFuelSlot> slot =
      progress ? std::optional<SequenceFuelSlot>(*progress) : std::nullopt;
  // The stop handler leaves this worker alone: it answers a stop itself (forward_stop).
  return start_worker(
      [&, plan, slot](int result_fd) {
        // A stop the host forwards (or a terminal's, to the whole group) ends the run going on,
        // which is reaped and reported as the host's own runs are.
        catch_stop_signals();
        const auto solved = [result_fd] { write_all(result_fd, "W", 1); };
        // The runs ended publish their total as the next starts; the run going on adds what it
        // has used so far at each tick.
        std::int64_t before = 0;
        const auto started = [&](std::uint64_t, const Seed&, std::int64_t used) {
          before = used;
          slot->fuel->publish(slot->worker, used);
        };
        const WatchTick tick{slot ? slot->interval_seconds : 1,
                             [&](pid_t run) {
                               const auto used = read_worker_fuel_used(plugin, run, options.fuel);
                               std::int64_t all = 0;
                               if (used && !__builtin_add_overflow(before, *used, &all))
                                 slot->fuel->publish(slot->worker, all);
                             },
                             {}};
        const RestartsResult sequence =
            slot ? run_restarts(plugin, challenge, options, plan, cancellation, solved, started,
                                &tick)
                 : run_restarts(plugin, challenge, options, plan, cancellation, solved);
        std::string report = "R";
        report.append(reinterpret_cast<const char*>(&sequence.summary.runs),
                      sizeof sequence.summary.runs);
        report.append(reinterpret_cast<const char*>(sequence.summary.seed.data()),
                      sequence.summary.seed.size());
        report.append(reinterpret_cast<const char*>(&sequence.summary.cpu_seconds),
                      sizeof sequence.summary.cpu_seconds);
        report.append(encode_result(sequence.result));
        return write_all(result_fd, report.data(), report.size()) ? 0 : 124;
      },
      false);
}

namespace {

// The report of a sequence worker; nothing when the bytes are not one.
std::optional<RestartsResult> read_report(std::string_view bytes) {
  RestartsResult sequence;
  constexpr std::size_t head =
      1 + sizeof sequence.summary.runs + sizeof(Seed) + sizeof sequence.summary.cpu_seconds;
  if (bytes.size() < head || bytes[0] != 'R')
    return std::nullopt;
  const char* at = bytes.data() + 1;
  std::memcpy(&sequence.summary.runs, at, sizeof sequence.summary.runs);
  at += sizeof sequence.summary.runs;
  std::memcpy(sequence.summary.seed.data(), at, sizeof(Seed));
  at += sizeof(Seed);
  std::memcpy(&sequence.summary.cpu_seconds, at, sizeof sequence.summary.cpu_seconds);
  auto result = decode_result(bytes.substr(head));
  if (!result)
    return std::nullopt;
  sequence.result = std::move(*result);
  return sequence;
}

} // namespace

RestartsResult watch_restarts_worker(StartedWorker&& worker, const RunOptions& options,
                                     const Seed& first_seed,
                                     const std::function<void()>& on_solution,
                                     const WatchTick* tick) {
  std::string bytes;
  bool told = false;
  const auto sink = [&](std::string_view more) {
    bytes.append(more);
    if (!told && !bytes.empty() && bytes.front() == 'W') {
      told = true;
      bytes.erase(0, 1);
      if (on_solution)
        on_solution();
    }
  };
  // The sequence keeps its own deadline; this one only ends a worker that would outlive it.
  constexpr double grace_seconds = 60;
  std::optional<double> backstop;
  if (options.timeout_seconds)
    backstop = *options.timeout_seconds + grace_seconds;
  const WorkerEnd end = watch_worker(std::move(worker), sink, backstop, nullptr, tick, true);
  if (auto report = read_report(bytes);
      report && !end.timed_out && WIFEXITED(end.wait_status) && WEXITSTATUS(end.wait_status) == 0)
    return std::move(*report);
  RestartsResult failed;
  failed.summary = {1, first_seed, end.cpu_seconds};
  failed.result.wall_seconds = end.wall_seconds;
  failed.result.cpu_seconds = end.cpu_seconds;
  failed.result.plugin_stderr = end.stderr_text;
  if (end.stop_signal != 0) {
    failed.result.outcome = Outcome::interrupted;
    failed.result.signal = end.stop_signal;
  } else if (end.timed_out) {
    failed.result.outcome = Outcome::timed_out;
  } else {
    failed.result.outcome = Outcome::plugin_error;
    failed.result.error = "the worker of a sequence of runs ended without its report";
  }
  return failed;
}

} // namespace zun::host
