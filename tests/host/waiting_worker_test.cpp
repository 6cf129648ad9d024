// The waiting worker: every run it forks is the run a worker forked from the host gives (the
// same outcome, saves, fuel, signature and counters), whatever ran before it; a waiting worker
// that ends is replaced, and a copy of the host made by fork starts its own.
#include <gtest/gtest.h>

#include <csignal>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/cancellation.hpp"
#include "runtime/child_processes.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/waiting_worker.hpp"

namespace zun::host {
namespace {

using satisfiability::Challenge;

std::unique_ptr<PluginLibrary> load(const char* path) {
  return PluginLibrary::load(path);
}

const PluginLibrary& vorant() {
  static const std::unique_ptr<PluginLibrary> plugin = load(VORANT_PLUGIN);
  return *plugin;
}

const PluginLibrary& scripted() {
  static const std::unique_ptr<PluginLibrary> plugin = load(SCRIPTED_PLUGIN);
  return *plugin;
}

Challenge generated(std::uint8_t seed, std::uint64_t variables, std::uint32_t per_thousand) {
  satisfiability::Seed bytes{};
  bytes[0] = seed;
  return Challenge::generate_instance(bytes, {variables, per_thousand});
}

void expect_same_run(const RunResult& waiting, const RunResult& forked) {
  EXPECT_EQ(outcome_name(waiting.outcome), outcome_name(forked.outcome)) << waiting.error;
  EXPECT_EQ(waiting.error, forked.error);
  EXPECT_EQ(waiting.saves, forked.saves);
  EXPECT_EQ(waiting.malformed_saves, forked.malformed_saves);
  EXPECT_EQ(waiting.solution, forked.solution);
  EXPECT_EQ(waiting.solution_unsatisfied, forked.solution_unsatisfied);
  EXPECT_EQ(waiting.fuel_remaining, forked.fuel_remaining);
  EXPECT_EQ(waiting.signature, forked.signature);
  ASSERT_EQ(waiting.memory.has_value(), forked.memory.has_value());
  if (waiting.memory) {
    EXPECT_EQ(waiting.memory->current, forked.memory->current);
    EXPECT_EQ(waiting.memory->total, forked.memory->total);
    EXPECT_EQ(waiting.memory->max, forked.memory->max);
  }
  EXPECT_EQ(waiting.exit_status, forked.exit_status);
  EXPECT_EQ(waiting.signal, forked.signal);
  EXPECT_EQ(waiting.plugin_stdout, forked.plugin_stdout);
}

struct RunCase {
  std::uint8_t seed;
  std::uint64_t variables;
  std::uint32_t per_thousand;
  std::int64_t fuel;
  const char* hyperparameters; // nullptr: none
};

// Solved runs, a flip limit, fuel exhaustion (whose exit ends the run's process) and a refused
// text, in an order where each follows a run that ended differently.
constexpr RunCase run_cases[] = {
    {5, 100, 4000, std::numeric_limits<std::int64_t>::max(), nullptr},
    {11, 150, 4300, 200000, nullptr},
    {9, 200, 4267, std::numeric_limits<std::int64_t>::max(), R"({"max_fuel_high": 2e7})"},
    {3, 60, 3000, 5000, nullptr},
    {1, 300, 4200, std::numeric_limits<std::int64_t>::max(), "{not json"},
    {5, 100, 4000, std::numeric_limits<std::int64_t>::max(), nullptr},
};

class WaitingWorkerRuns : public ::testing::TestWithParam<bool> {};

TEST_P(WaitingWorkerRuns, EveryRunIsTheRunOfAWorkerForkedFromTheHost) {
  WaitingWorker waiting(vorant(), GetParam() ? WAITING_WORKER_PROGRAM : "");
  for (int round = 0; round < 2; ++round)
    for (const RunCase& c : run_cases) {
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << ", seed " << int(c.seed) << ", fuel " << c.fuel);
      const Challenge challenge = generated(c.seed, c.variables, c.per_thousand);
      RunOptions options;
      options.fuel = c.fuel;
      if (c.hyperparameters != nullptr)
        options.hyperparameters = c.hyperparameters;
      expect_same_run(waiting.run(challenge, challenge.seed, options),
                      run_challenge(vorant(), challenge, options));
    }
}

TEST_P(WaitingWorkerRuns, EachWayARunEndsIsToldAsForAWorkerForkedFromTheHost) {
  WaitingWorker waiting(scripted(), GetParam() ? WAITING_WORKER_PROGRAM : "");
  Challenge challenge;
  challenge.num_variables = 3;
  challenge.clauses = {{1, 2}, {3, -1}, {2, -3, 1}};
  for (const char* script :
       {"burn save0 exhaust", "save0 crash", "save0 error", "save1 abort", "save0 exit3",
        "print save-short", "save0 hang", "flood save0", "print save0 orphan"}) {
    SCOPED_TRACE(script);
    RunOptions options;
    options.fuel = 1000;
    options.hyperparameters = script;
    options.timeout_seconds = 0.3;
    expect_same_run(waiting.run(challenge, challenge.seed, options),
                    run_challenge(scripted(), challenge, options));
  }
  Cancellation cancellation;
  cancellation.cancel();
  RunOptions options;
  options.hyperparameters = "save0 hang";
  const RunResult cancelled = waiting.run(challenge, challenge.seed, options, &cancellation);
  EXPECT_EQ(outcome_name(cancelled.outcome), "interrupted");
}

INSTANTIATE_TEST_SUITE_P(ProgramOrCopyOfTheHost, WaitingWorkerRuns, ::testing::Bool());

// The runs' workers are reaped off the caller's path, and by the time the waiting worker is gone
// nothing it or they started is left, zombies included.
TEST(WaitingWorker, LeavesNoProcessBehind) {
  const std::vector<pid_t> before = child_processes();
  {
    WaitingWorker waiting(vorant(), WAITING_WORKER_PROGRAM);
    const Challenge challenge = generated(5, 100, 4000);
    for (int run = 0; run < 8; ++run) {
      const RunResult result = waiting.run(challenge, challenge.seed, {});
      ASSERT_EQ(outcome_name(result.outcome), "solved") << result.error;
      // Said by the worker itself before its teardown, as its reaping would have told it.
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_GT(result.max_rss_bytes.value_or(0), 0u);
      EXPECT_TRUE(result.cpu_seconds.has_value());
    }
  }
  EXPECT_EQ(child_processes(), before);
}

// A spare killed while it waits for its request is reaped and passed over: the run goes to the
// next spare, whose process is the one watched, and gives what a worker forked from the host
// gives.
TEST(WaitingWorker, ASpareKilledIsReapedAndTheRunGoesToTheNext) {
  const std::vector<pid_t> before = child_processes();
  {
    WaitingWorker waiting(vorant(), WAITING_WORKER_PROGRAM);
    const Challenge challenge = generated(11, 150, 4300);
    RunOptions options;
    options.fuel = 200000;
    const RunResult forked = run_challenge(vorant(), challenge, options);
    ASSERT_EQ(outcome_name(waiting.run(challenge, challenge.seed, options).outcome),
              outcome_name(forked.outcome));
    for (int round = 0; round < 3; ++round) {
      pid_t spare = -1;
      for (int wait = 0; wait < 5000 && (spare = waiting.spare()) < 0; ++wait)
        usleep(1000); // until it is announced
      ASSERT_GT(spare, 0);
      ASSERT_EQ(kill(spare, SIGKILL), 0);
      siginfo_t ended{};
      ASSERT_EQ(waitid(P_PID, spare, &ended, WEXITED | WNOWAIT), 0); // dead, not reaped
      if (round == 1) // found dead by the request, or said gone by the waiting worker first
        usleep(20000);
      expect_same_run(waiting.run(challenge, challenge.seed, options), forked);
      EXPECT_EQ(waitpid(spare, nullptr, WNOHANG), -1); // reaped
    }
  }
  EXPECT_EQ(child_processes(), before);
}

// Killed at any point of its loop (forking a spare, before or after the spare is announced),
// the waiting worker is replaced, and every spare it forked is reaped.
TEST(WaitingWorker, KilledWhileForkingLeavesNoSpareUnreaped) {
  const std::vector<pid_t> before = child_processes();
  {
    WaitingWorker waiting(vorant(), WAITING_WORKER_PROGRAM);
    const Challenge challenge = generated(5, 100, 4000);
    for (int round = 0; round < 12; ++round) {
      const RunResult result = waiting.run(challenge, challenge.seed, {});
      ASSERT_EQ(outcome_name(result.outcome), "solved") << result.error;
      // Just after a run the waiting worker is forking the next spare; later, it waits.
      if (round % 3 == 2)
        usleep(2000);
      ASSERT_EQ(kill(waiting.pid(), SIGKILL), 0);
    }
    EXPECT_EQ(outcome_name(waiting.run(challenge, challenge.seed, {}).outcome), "solved");
  }
  EXPECT_EQ(child_processes(), before);
}

// A second spare only where another core can fork it while a run goes on.
std::size_t announced_spares(WaitingWorker& waiting, std::size_t expected) {
  std::size_t seen = 0;
  for (int wait = 0; wait < 5000 && (seen = waiting.spares().size()) < expected; ++wait)
    usleep(1000);
  usleep(20000); // and no more come
  return waiting.spares().size();
}

TEST(WaitingWorker, KeepsASecondSpareOnlyWithAnotherCore) {
  cpu_set_t cores;
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  const Challenge challenge = generated(5, 100, 4000);
  if (CPU_COUNT(&cores) > 1) {
    WaitingWorker waiting(vorant(), WAITING_WORKER_PROGRAM);
    ASSERT_EQ(outcome_name(waiting.run(challenge, challenge.seed, {}).outcome), "solved");
    EXPECT_EQ(announced_spares(waiting, 2), 2u);
  }
  const pid_t pinned = fork();
  ASSERT_GE(pinned, 0);
  if (pinned == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int core = 0; core < CPU_SETSIZE; ++core)
      if (CPU_ISSET(core, &cores)) {
        CPU_SET(core, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) != 0)
      _exit(2);
    WaitingWorker waiting(vorant(), WAITING_WORKER_PROGRAM);
    const bool solved = waiting.run(challenge, challenge.seed, {}).outcome == Outcome::solved;
    _exit(solved && announced_spares(waiting, 1) == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pinned, &status, 0), pinned);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(WaitingWorker, ThatEndsIsReplaced) {
  WaitingWorker waiting(vorant(), WAITING_WORKER_PROGRAM);
  const Challenge challenge = generated(5, 100, 4000);
  ASSERT_EQ(outcome_name(waiting.run(challenge, challenge.seed, {}).outcome), "solved");
  const pid_t first = waiting.pid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  for (int run = 0; run < 3; ++run) { // the spare it left, then a new one's
    const RunResult after = waiting.run(challenge, challenge.seed, {});
    EXPECT_EQ(outcome_name(after.outcome), "solved") << after.error;
  }
  EXPECT_GT(waiting.pid(), 0);
  EXPECT_NE(waiting.pid(), first);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1); // reaped
}

TEST(WaitingWorker, ACopyOfTheHostMadeByForkStartsItsOwn) {
  WaitingWorker waiting(vorant(), WAITING_WORKER_PROGRAM);
  const Challenge challenge = generated(5, 100, 4000);
  ASSERT_EQ(outcome_name(waiting.run(challenge, challenge.seed, {}).outcome), "solved");
  const pid_t original = waiting.pid();
  const pid_t copy = fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    // The original's waiting worker forks its runs as children of the original, which this
    // copy could not wait for: the copy needs one of its own, and must leave the original's be.
    const bool solved = waiting.run(challenge, challenge.seed, {}).outcome == Outcome::solved;
    _exit(solved && waiting.pid() != original ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(copy, &status, 0), copy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(waiting.pid(), original);
  EXPECT_EQ(outcome_name(waiting.run(challenge, challenge.seed, {}).outcome), "solved");
}

} // namespace
} // namespace zun::host
