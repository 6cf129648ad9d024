// The sweep's plan (case order, shards, instance files and their families), contender commands,
// the results file as --resume reads it and the cases it holds, the runner pool's job slots and
// fork server, and the progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "io/dimacs.hpp"
#include "io/seed_text.hpp"
#include "sweep/case_cursor.hpp"
#include "sweep/contender.hpp"
#include "sweep/contender_version.hpp"
#include "sweep/fork_server.hpp"
#include "sweep/plain_copies.hpp"
#include "sweep/progress_line.hpp"
#include "sweep/runner_pool.hpp"
#include "sweep/sweep.hpp"

namespace zun::host {
namespace {

std::string seed_of(std::uint64_t k) {
  return seed_hex(*parse_seed(std::to_string(k)));
}

// The keys of a shard's cases, computed one by one from their numbers as the sweep takes them.
std::vector<results::CaseKey> shard_keys(const SweepPlan& plan, const Shard& shard) {
  std::vector<results::CaseKey> keys;
  // Shard {1, 4} of six cases visits cases 1 and 5. The plan's count must fit a number, since it
  // is dereferenced here, and a shard count of 0 would keep the loop from advancing.
  for (std::uint64_t c = shard.index; c < *plan_cases(plan); c += shard.count)
    keys.push_back(case_key(plan, case_at(plan, c), "sha"));
  // Each call also checks the computed shard size against the cases actually walked.
  EXPECT_EQ(keys.size(), shard_cases(*plan_cases(plan), shard));
  return keys;
}

// The two empty strings are the file path and file hash: a generated instance has neither, while a
// file case has them and leaves the variable count and density at 0.
results::CaseKey generated_key(std::uint64_t k, std::uint64_t n, std::uint32_t density,
                               const std::string& solver = "vorant") {
  return results::CaseKey{solver, "", "", n, density, seed_of(k)};
}

TEST(SweepCases, DifficultyByDifficultySeedBySeedAndShardsTakeEveryNth) {
  SweepPlan plan;
  plan.first_seed = 7;
  plan.last_seed = 9;
  plan.difficulties = {{50, 3000}, {80, 4200}};
  const std::vector<results::CaseKey> expected{
      generated_key(7, 50, 3000), generated_key(8, 50, 3000), generated_key(9, 50, 3000),
      generated_key(7, 80, 4200), generated_key(8, 80, 4200), generated_key(9, 80, 4200)};
  EXPECT_EQ(shard_keys(plan, {}), expected);
  // With six cases and four shards, shards 0 and 1 get two cases each (0 and 4, 1 and 5) and
  // shards 2 and 3 get one, so uneven shares are covered too.
  for (std::uint64_t index = 0; index < 4; ++index) {
    std::vector<results::CaseKey> every_fourth;
    for (std::size_t i = index; i < expected.size(); i += 4)
      every_fourth.push_back(expected[i]);
    EXPECT_EQ(shard_keys(plan, {index, 4}), every_fourth);
  }
  // The last seed below 2^64 is a case like any other: the range does not wrap.
  SweepPlan top;
  // Both ends are inclusive, so 2^64 - 2 to 2^64 - 1 is two cases. A loop that ran while seed <=
  // last would never end here.
  top.first_seed = 18446744073709551614u;
  top.last_seed = 18446744073709551615u;
  top.difficulties = {{5, 0}};
  const auto keys = shard_keys(top, {});
  ASSERT_EQ(keys.size(), 2u);
  // Eight bytes of 255 give the sixteen f digits, and the other 24 zero bytes give 48 zeros.
  EXPECT_EQ(keys[1].seed, "ffffffffffffffff" + std::string(48, '0'));
}

// Files follow the difficulties; the solvers take turns within each seed, so a shard of a
// contender sweep holds every solver's runs of its instances.
TEST(SweepCases, FilesAfterDifficultiesAndSolversInnermost) {
  SweepPlan plan;
  plan.first_seed = 1;
  plan.last_seed = 2;
  plan.difficulties = {{50, 3000}};
  plan.files = {{"a.cnf", "."}};
  plan.solvers = {{"vorant", {}}, {"other", {"other-solver"}}};
  // One difficulty and one file make two sources; times two seeds and two solvers, that is 8
  // cases.
  ASSERT_EQ(plan_cases(plan), 8u);
  const auto keys = shard_keys(plan, {});
  EXPECT_EQ(keys[0], generated_key(1, 50, 3000));
  EXPECT_EQ(keys[1], generated_key(1, 50, 3000, "other"));
  EXPECT_EQ(keys[2], generated_key(2, 50, 3000));
  // Case 5 is 1 * 4 + 0 * 2 + 1: the second source (the file), the first seed, the second solver.
  // The "sha" passed by shard_keys shows up in file keys only; the generated keys above have it
  // empty.
  EXPECT_EQ(keys[5], (results::CaseKey{"other", "a.cnf", "sha", 0, 0, seed_of(1)}));
  EXPECT_EQ(keys[6], (results::CaseKey{"vorant", "a.cnf", "sha", 0, 0, seed_of(2)}));
  // case_number is checked as the inverse of case_at's order. Its arguments are source, seed
  // offset and solver, so case 6 splits into (1, 1, 0) and must give 6 back.
  for (std::uint64_t c = 0; c < 8; ++c)
    EXPECT_EQ(case_number(plan, c / 4, c / 2 % 2, c % 2), c);
}

// A plan of 10^9 seeds is numbers only: its last case is computed as fast as its first.
TEST(SweepCases, AHugePlanIsComputedCaseByCase) {
  SweepPlan plan;
  plan.first_seed = 0;
  plan.last_seed = 999999999;
  plan.difficulties = {{50, 3000}, {60, 4000}};
  ASSERT_EQ(plan_cases(plan), 2000000000u);
  // 1999999999 is 1 * 10^9 + 999999999, which means the second difficulty and the last seed.
  const SweepCase last = case_at(plan, 1999999999);
  EXPECT_EQ(last.decimal_seed, 999999999u);
  EXPECT_EQ(last.difficulty->num_variables, 60u);
  // Shard 3 of 7 takes 3, 10, 17 and so on up to 1999999998, which is 3 + 7 * 285714285, hence
  // 285714286 cases.
  EXPECT_EQ(shard_cases(2000000000, {3, 7}), 285714286u);
  plan.last_seed = 18446744073709551615u; // 2^64 seeds on two difficulties do not fit a number
  EXPECT_EQ(plan_cases(plan), std::nullopt);
}

class InstanceFolder : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = ::testing::TempDir() + "instances_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root_);
    for (const char* file : {"sets/uf/b.cnf", "sets/uf/a.cnf.gz", "sets/flat/deep/c.cnf.xz",
                             "sets/flat/notes.txt", "sets/z.dimacs", "other/d.cnf.bz2"}) {
      std::filesystem::create_directories(std::filesystem::path(root_ + "/" + file).parent_path());
      std::ofstream(root_ + "/" + file) << "p cnf 1 1\n1 0\n";
    }
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::vector<std::pair<std::string, std::string>> listed(std::vector<std::string> paths,
                                                          std::optional<unsigned> depth = {}) {
    const Result<std::vector<InstanceFile>> files = list_instances(paths, depth);
    EXPECT_TRUE(files) << files.failure().message;
    std::vector<std::pair<std::string, std::string>> out;
    for (const InstanceFile& file : files.value_or(std::vector<InstanceFile>{}))
      out.emplace_back(file.path.substr(root_.size() + 1), file.family);
    return out;
  }
  std::string root_;
};

TEST_F(InstanceFolder, FoldersWalkedInSortedOrderWithFamiliesBelowTheCommonRoot) {
  using Listed = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(listed({root_ + "/sets"}), (Listed{{"sets/flat/deep/c.cnf.xz", "flat/deep"},
                                               {"sets/uf/a.cnf.gz", "uf"},
                                               {"sets/uf/b.cnf", "uf"},
                                               {"sets/z.dimacs", "."}}));
  EXPECT_EQ(listed({root_ + "/sets"}, 1), (Listed{{"sets/flat/deep/c.cnf.xz", "flat"},
                                                  {"sets/uf/a.cnf.gz", "uf"},
                                                  {"sets/uf/b.cnf", "uf"},
                                                  {"sets/z.dimacs", "."}}));
  // Two roots: families are measured from the folder both lie in; a file named twice counts once.
  EXPECT_EQ(listed({root_ + "/other", root_ + "/sets/uf/b.cnf", root_ + "/sets/uf/b.cnf"}),
            (Listed{{"other/d.cnf.bz2", "other"}, {"sets/uf/b.cnf", "sets/uf"}}));
  // A list names paths relative to its own folder, with comments and blank lines.
  std::ofstream(root_ + "/list.txt") << "# the uniform ones\n\nsets/uf/b.cnf\r\n  other\n";
  EXPECT_EQ(listed({"@" + root_ + "/list.txt"}),
            (Listed{{"sets/uf/b.cnf", "sets/uf"}, {"other/d.cnf.bz2", "other"}}));

  const std::pair<std::string, const char*> refused[] = {
      {root_ + "/absent.cnf", "absent.cnf: no such file or folder"},
      {"@" + root_ + "/absent.txt", "cannot read the list"},
  };
  for (const auto& [path, message] : refused) {
    const Result<std::vector<InstanceFile>> files = list_instances({path}, {});
    ASSERT_FALSE(files) << path;
    EXPECT_NE(files.failure().message.find(message), std::string::npos) << files.failure().message;
    EXPECT_EQ(files.failure().exit_status, exit_bad_input) << path;
  }
}

// Builds one JSON result line without its newline, so each test decides how the file ends. Fuel
// and memory are inserted as ready JSON text, which lets the default be an unquoted null.
std::string record(std::uint64_t k, const char* outcome, double wall,
                   const std::string& fuel = "null", const std::string& memory = "null") {
  std::ostringstream line;
  line << R"({"outcome": ")" << outcome << R"(", "num_variables": 50, "seed": ")" << seed_of(k)
       << R"(", "clauses_per_thousand_variables": 3000, "wall_seconds": )" << wall
       << R"(, "fuel_used": )" << fuel << R"(, "memory": )" << memory << "}";
  return line.str();
}

class ResultsFileTest : public ::testing::Test {
protected:
  std::string write(const std::string& text) {
    path_ = ::testing::TempDir() + std::to_string(getpid()) + "_results.jsonl";
    std::ofstream(path_, std::ios::trunc | std::ios::binary) << text;
    return path_;
  }
  // The file's records, as read_results_file hands them over.
  ResultsFile read_file(const std::string& path) {
    seeds_.clear();
    return read_results_file(path,
                             [this](results::RunRecord&& run) { seeds_.push_back(run.seed); });
  }
  std::string path_;
  std::vector<std::string> seeds_;
};

TEST_F(ResultsFileTest, AHalfWrittenLastLineIsDroppedNotFatal) {
  const std::string whole = record(1, "solved", 0.5) + "\n" + record(2, "unsolved", 0.7) + "\n";
  const std::string cut = record(3, "solved", 0.1).substr(0, 30);
  const ResultsFile file = read_file(write(whole + cut));
  EXPECT_EQ(file.error, "");
  EXPECT_EQ(file.records, 2u);
  EXPECT_EQ(seeds_, (std::vector<std::string>{seed_of(1), seed_of(2)}));
  EXPECT_EQ(file.valid_bytes, whole.size());
  EXPECT_EQ(file.dropped_bytes, cut.size());
  EXPECT_FALSE(file.needs_newline);
}

TEST_F(ResultsFileTest, AWholeLastLineWithoutNewlineIsKept) {
  const std::string text = record(1, "solved", 0.5) + "\n" + record(2, "solved", 0.5);
  const ResultsFile file = read_file(write(text));
  EXPECT_EQ(file.records, 2u);
  EXPECT_EQ(file.valid_bytes, text.size());
  EXPECT_TRUE(file.needs_newline);
}

TEST_F(ResultsFileTest, ADamagedLineBeforeTheLastIsAnError) {
  const ResultsFile file = read_file(
      write(record(1, "solved", 0.5) + "\n{\"outcome\"\n" + record(2, "solved", 0.5) + "\n"));
  EXPECT_TRUE(file.malformed);
  EXPECT_NE(file.error.find(path_ + ":2: invalid JSON"), std::string::npos) << file.error;
}

TEST_F(ResultsFileTest, AMissingFileIsAnEmptyStart) {
  const ResultsFile file = read_file("/nonexistent/results.jsonl");
  EXPECT_FALSE(file.exists);
  EXPECT_EQ(file.error, "");
  EXPECT_TRUE(seeds_.empty());
}

// The cases a resumed sweep skips: those of its shard that the file holds, a file's only under
// the digest it has now; a case recorded twice takes its last record; keys of other plans,
// seeds or shards are not the sweep's.
TEST(HeldCases, TheShardsCasesInTheFileUnderTheFilesDigestNow) {
  SweepPlan plan;
  plan.first_seed = 1;
  plan.last_seed = 4;
  plan.difficulties = {{50, 3000}};
  plan.files = {{"a.cnf", "."}};
  const Shard shard{0, 2}; // cases 0, 2, 4, 6: seeds 1 and 3 of each instance
  HeldCases held(plan, shard);
  auto file_key = [](std::uint64_t k, const std::string& sha) {
    return results::CaseKey{"vorant", "a.cnf", sha, 0, 0, seed_of(k)};
  };
  held.add(generated_key(1, 50, 3000), false);
  held.add(generated_key(1, 50, 3000), true);          // recorded again: the last one counts
  held.add(generated_key(2, 50, 3000), true);          // another shard's case
  held.add(generated_key(3, 50, 4200), true);          // another difficulty
  held.add(generated_key(3, 50, 3000, "other"), true); // another solver
  held.add(generated_key(9, 50, 3000), true);          // a seed beyond the plan
  held.add(file_key(1, "old"), true);
  held.add(file_key(3, "new"), false);
  held.finish();
  struct Row {
    std::uint64_t number;
    std::string sha;
    std::optional<bool> held;
  };
  const Row rows[] = {
      {0, "", true},     {2, "", std::nullopt},    {4, "old", true}, {4, "new", std::nullopt},
      {6, "new", false}, {6, "old", std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(held.held(case_at(plan, row.number), row.sha), row.held)
        << "case " << row.number << " under " << row.sha;
  ASSERT_NE(held.recorded_sha(0), nullptr);
  EXPECT_EQ(*held.recorded_sha(0), "new");

  // A case far beyond the others is held all the same, without a bitmap reaching out to it.
  SweepPlan wide;
  wide.first_seed = 1;
  wide.last_seed = std::uint64_t{1} << 40;
  wide.difficulties = {{50, 3000}};
  HeldCases far(wide, {});
  far.add(generated_key(2, 50, 3000), true);
  far.add(generated_key(std::uint64_t{1} << 39, 50, 3000), false);
  far.finish();
  EXPECT_EQ(far.held(case_at(wide, 1), ""), true);
  EXPECT_EQ(far.held(case_at(wide, (std::uint64_t{1} << 39) - 1), ""), false);
  EXPECT_EQ(far.held(case_at(wide, 2), ""), std::nullopt);
}

// Tasks hold their slots while they run: the slots of the tasks running at any moment never
// exceed the jobs, and a task of more slots than there are runs alone; whether the caller forks
// its runners or a fork server does.
TEST(RunnerPool, TasksHoldTheirSlotsWhileTheyRun) {
  const unsigned slots[] = {2, 1, 3, 1, 1, 2, 4, 1, 9, 1, 2};
  constexpr unsigned jobs = 4;
  struct Span {
    std::uint64_t start = 0, end = 0; // CLOCK_MONOTONIC nanoseconds, the same in every process
  };
  const auto timed_task = [] {
    const auto now = [] {
      timespec time{};
      clock_gettime(CLOCK_MONOTONIC, &time);
      return std::uint64_t(time.tv_sec) * 1000000000u + std::uint64_t(time.tv_nsec);
    };
    const std::uint64_t start = now();
    usleep(30000);
    return std::to_string(start) + " " + std::to_string(now());
  };
  ForkServer server([&](std::string_view) { return timed_task(); }, {});
  for (ForkServer* through : {static_cast<ForkServer*>(nullptr), &server}) {
    SCOPED_TRACE(through ? "through the fork server" : "forked by the caller");
    std::vector<Span> spans(std::size(slots));
    std::size_t next = 0;
    PoolCallbacks callbacks;
    callbacks.next = [&]() -> std::optional<Task> {
      if (next == std::size(slots))
        return std::nullopt;
      return Task{timed_task, slots[next++], "time"};
    };
    callbacks.done = [&](std::uint64_t task, const std::string& bytes, int) {
      std::istringstream(bytes) >> spans.at(task).start >> spans.at(task).end;
    };
    callbacks.tick = [] {};
    callbacks.go_on = [] { return true; };
    callbacks.complete = [](const std::string&) { return false; };
    ASSERT_EQ(run_in_runners(jobs, callbacks, {}, through), 0);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      ASSERT_LT(spans[i].start, spans[i].end) << "task " << i << " sent no times";
      unsigned held = 0; // at task i's start
      for (std::size_t j = 0; j < spans.size(); ++j)
        if (spans[j].start <= spans[i].start && spans[i].start < spans[j].end)
          held += std::min(slots[j], jobs);
      EXPECT_LE(held, jobs) << "at the start of task " << i;
      if (slots[i] >= jobs)
        EXPECT_EQ(held, jobs) << "task " << i << " ran beside another";
    }
  }
}

// Runners are forked from the server, as the caller was when it made it: what the caller holds
// later is not theirs (so their cost does not grow with it). A runner takes one request after
// another, and the server forks another only for requests at once. A request whose runner is
// killed through the server reads as killed; one whose runner ends during it reads with its exit
// status, and the next request gets a runner all the same.
TEST(ForkServer, RunnersAreForkedFromTheServerAndTheirEndsReported) {
  static int held_by_caller = 1;
  ForkServer server(
      [](std::string_view request) {
        if (request == "sleep")
          pause();
        if (request == "exit")
          _exit(3);
        if (request == "pid")
          return std::to_string(getpid());
        return std::string(request) + " " + std::to_string(held_by_caller);
      },
      {});
  held_by_caller = 2; // after the server was made
  const auto answer = [](int fd) {
    std::string bytes;
    char buffer[256];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
  };
  int fault = 0;
  const ForkServer::Runner echo = server.start("echo", fault);
  ASSERT_GT(echo.pid, 0) << std::strerror(fault);
  EXPECT_EQ(answer(echo.fd), "echo 1");
  const int echo_status = server.wait(echo.pid);
  EXPECT_TRUE(WIFEXITED(echo_status) && WEXITSTATUS(echo_status) == 0);
  const auto runner_of = [&](const ForkServer::Runner& request) {
    const std::string pid = answer(request.fd);
    server.wait(request.pid);
    return pid;
  };
  const std::string first = runner_of(server.start("pid", fault));
  EXPECT_EQ(runner_of(server.start("pid", fault)), first); // the same runner, idle again
  EXPECT_NE(first, std::to_string(server.pid()));

  // Two at once: the second request gets a runner of its own while the first sleeps.
  const ForkServer::Runner sleeper = server.start("sleep", fault);
  const ForkServer::Runner exiting = server.start("exit", fault);
  ASSERT_GT(sleeper.pid, 0);
  ASSERT_GT(exiting.pid, 0);
  EXPECT_EQ(answer(exiting.fd), "");
  const int exit_status = server.wait(exiting.pid);
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 3);
  server.kill_runner(sleeper.pid);
  const int killed = server.wait(sleeper.pid);
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
  close(sleeper.fd);
  const ForkServer::Runner after = server.start("echo", fault);
  ASSERT_GT(after.pid, 0) << std::strerror(fault);
  EXPECT_EQ(answer(after.fd), "echo 1");
  EXPECT_EQ(server.wait(after.pid), 0);
  EXPECT_THROW(server.start(std::string(ForkServer::max_request_bytes + 1, 'x'), fault),
               std::length_error);
}

// Off a terminal the progress is a plain line per interval, counted from the start, and none at
// the end (the summary follows); on a terminal one line rewritten at every call.
TEST(ProgressLine, PlainLinesEveryIntervalOffATerminal) {
  using namespace std::chrono_literals;
  ProgressLine::Clock::time_point now{};
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const auto written = [&] {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
  };
  ProgressCounts counts;
  counts.cases = 100;
  counts.done = 40;
  counts.solved = 30;
  counts.running = 4;
  counts.failures = 2;
  counts.finished_now = 40;
  ProgressLine plain(fds[1], false, 30s, [&] { return now; });
  plain.show(counts, false);
  now += 29s;
  plain.show(counts, false);
  EXPECT_EQ(written(), "");
  now += 2s;
  plain.show(counts, false);
  EXPECT_EQ(written(),
            "zun bench: 31s elapsed: 40 of 100 cases done, 4 running, 60 left, 2 failures, 30 "
            "solved\n");
  now += 20s; // 51 s: the next line is due at 60 s, not 61 s
  plain.show(counts, false);
  EXPECT_EQ(written(), "");
  now += 10s;
  plain.show(counts, true);
  EXPECT_EQ(written(), "");
  plain.show(counts, false);
  EXPECT_NE(written().find("zun bench: 1m01s elapsed: 40 of 100"), std::string::npos);

  ProgressLine terminal(fds[1], true, 30s, [&] { return now; });
  now += 10s;
  terminal.show(counts, false);
  EXPECT_EQ(written(), "\r\033[Kzun bench: 40/100 done, 30 solved, 10s elapsed, 15s left");
  terminal.show(counts, true);
  EXPECT_EQ(written(), "\r\033[Kzun bench: 40/100 done, 30 solved, 10s elapsed, 15s left\n");
  close(fds[0]);
  close(fds[1]);
}

TEST(ContenderCommand, WordsSplitWithSimpleQuotingAndThePathPlaced) {
  struct Row {
    std::string command;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"minisat", {"minisat"}},
      {"  cadical   -q\t--seed={seed} ", {"cadical", "-q", "--seed={seed}"}},
      {R"(run 'a b' "c \"d\" \\e" f\ g)", {"run", "a b", "c \"d\" \\e", "f g"}},
      {"x ''", {"x", ""}},
  };
  for (const Row& row : rows) {
    const Result<std::vector<std::string>> words = split_command(row.command);
    ASSERT_TRUE(words) << row.command << ": " << words.failure().message;
    EXPECT_EQ(*words, row.words) << row.command;
  }
  for (const char* bad : {"", "   ", "run 'open", "run \"open"}) {
    const Result<std::vector<std::string>> words = split_command(bad);
    ASSERT_FALSE(words) << bad;
    EXPECT_FALSE(words.failure().message.empty()) << bad;
  }
  EXPECT_EQ(contender_arguments({"s", "-q"}, "/x.cnf", 7),
            (std::vector<std::string>{"s", "-q", "/x.cnf"}));
  EXPECT_EQ(contender_arguments({"s", "--in={}", "--seed={seed}"}, "/x.cnf", 7),
            (std::vector<std::string>{"s", "--in=/x.cnf", "--seed=7"}));
  // A relative path that starts with '-' would be an option to the solver.
  EXPECT_EQ(contender_arguments({"s", "-q"}, "-rf.cnf", 7),
            (std::vector<std::string>{"s", "-q", "./-rf.cnf"}));
  EXPECT_EQ(contender_arguments({"s", "--in={}"}, "-x.cnf", 7),
            (std::vector<std::string>{"s", "--in=./-x.cnf"}));
}

// A contender's v lines are read into one value per variable and no further than the formula's
// variable count: a flood of them is wrong, not a model, and holds no more than the formula.
TEST(ContenderAnswer, TheModelIsReadNoFurtherThanTheVariableCount) {
  const satisfiability::Challenge challenge = *parse_dimacs("p cnf 3 2\n1 -2 0\n2 3 0\n", "f.cnf");
  std::string flood = "s SATISFIABLE\n";
  for (int line = 0; line < 10000; ++line)
    flood += "v 1 1 1 1 1 1 1 1 1 1\n";
  struct Row {
    std::string output;
    const char* outcome;
    const char* error_part; // "" when the record has no error
    const char* solution;
  };
  const Row rows[] = {
      {"s SATISFIABLE\nv 1 2 -3 0\n", "solved", "", "110"},
      {"v 1 2\nv 3 0\ns SATISFIABLE\n", "solved", "", "111"},
      {"s SATISFIABLE\nv 1 2 3 1 0\n", "wrong",
       "its model names more literals than the formula's 3 variables", "111"},
      {flood, "wrong", "more literals than the formula's 3 variables", "1??"},
      {"s SATISFIABLE\nv 1 -1 0\n", "wrong", "gives variable 1 both values", "0??"},
      {"s SATISFIABLE\nv 1 4 0\n", "wrong", "its model names variable 4 of 3", "1??"},
      {"s SATISFIABLE\nv 1 x 0\n", "wrong", "a v line holds 'x', which is no literal", "1??"},
      {"s SATISFIABLE\nv 1 0\ns UNSATISFIABLE\n", "solver_error", "two answers", nullptr},
  };
  const std::string printed = testing::TempDir() + std::to_string(getpid()) + "_printed";
  for (const Row& row : rows) {
    // The output held whole, and printed by a process, its v lines read as they come.
    ContenderEnd held;
    held.output = row.output;
    std::ofstream(printed, std::ios::binary) << row.output;
    const ContenderEnd streamed = run_contender({"cat", printed}, std::nullopt, 1 << 20, 3);
    for (const ContenderEnd* end : {static_cast<const ContenderEnd*>(&held), &streamed}) {
      const std::string label = (end == &held ? "held: " : "streamed: ") + row.output.substr(0, 60);
      results::RunRecord record;
      classify_contender(*end, challenge, record);
      EXPECT_EQ(results::outcome_name(record.outcome), row.outcome) << label;
      EXPECT_EQ(record.error.value_or("").find(row.error_part) == std::string::npos, false)
          << label << ": " << record.error.value_or("");
      if (row.solution != nullptr)
        EXPECT_EQ(record.solution.value_or(""), row.solution) << label;
    }
    EXPECT_LT(streamed.output.size(), 64u) << "v lines kept: " << streamed.output.size();
  }
  std::remove(printed.c_str());
}

// A command's text splits back into its words, however they are quoted.
// This process's open descriptors below 4096, by number (asked of each, so none is opened to
// list them).
std::vector<int> open_descriptors() {
  std::vector<int> numbers;
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1)
      numbers.push_back(fd);
  return numbers;
}

// The lowest descriptor limit under which exactly room numbers are free: the number of the free
// one after them.
int limit_leaving(int room) {
  for (int fd = 0, free = 0;; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && free++ == room)
      return fd;
}

// With room for only some of its pipes a contender does not start, and it leaves none of them
// open: a runner goes on to its next case.
TEST(ContenderStart, ARefusedStartLeavesNoDescriptorOpen) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "sanitizer build: its checks open descriptors of their own, which the limit "
                  "refuses them";
#endif
#endif
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::vector<int> before = open_descriptors();
  int refused = 0;
  // From no room at all to room for every pipe: each count of pipes opened before one fails.
  for (int room = 0; room <= 8; ++room) {
    rlimit low = limit;
    low.rlim_cur = static_cast<rlim_t>(limit_leaving(room));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    try {
      run_contender({"true"}, 5.0, 1 << 10, std::nullopt);
    } catch (const std::system_error&) {
      ++refused;
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(open_descriptors(), before) << "with room for " << room << " descriptors";
  }
  EXPECT_GE(refused, 3); // no pipe, one pipe, two pipes
}

TEST(ContenderCommand, ItsTextSplitsBackIntoTheSameWords) {
  const std::vector<std::vector<std::string>> commands = {
      {"cadical", "-q"}, {"run it", "a'b", "x\\y", "\"q\"", ""}, {"s", "--seed={seed}", "{}"}};
  for (const auto& words : commands) {
    const Result<std::vector<std::string>> split = split_command(command_text(words));
    ASSERT_TRUE(split) << command_text(words) << ": " << split.failure().message;
    EXPECT_EQ(*split, words) << command_text(words);
  }
  EXPECT_EQ(command_text({"cadical", "-q"}), "cadical -q");
}

// The first non-blank line of PROGRAM --version where it exits 0, cut and cleaned; nothing else.
TEST(ContenderVersion, TheFirstLineOfAnAnswerOrNothing) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("zun_version_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto script = [&dir](const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  struct Case {
    std::string program;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {script("plain", "echo 'tool 1.2'; echo more"), "tool 1.2"},
      {script("blank_first", "printf '\\n \\033[1mtool\\t3\\n'"), "[1mtool3"},
      {script("on_stderr", "echo 'tool 4' >&2"), "tool 4"},
      {script("long", "printf '%0300d\\n' 7"), std::string(200, '0')}, // cut
      {script("refuses", "echo 'unknown option' >&2; exit 1"), std::nullopt},
      {script("silent", "exit 0"), std::nullopt},
      {dir + "/missing", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(probe_version({c.program, "-q"}), c.version) << c.program;
  std::filesystem::remove_all(dir);
}

// One copy per file whatever the cases of it; it goes once no case holds it and a later file's
// copy is made; a file that is no formula gets none; the folder goes with the copies.
TEST(PlainCopies, OnePerFileRemovedOnceTheSweepHasMovedOn) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("zun_plain_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir + "/tmp");
  std::ofstream(dir + "/a.cnf") << "c x\np cnf 2 1\n1 -2 0\n%\n0\n";
  std::ofstream(dir + "/b.cnf") << "p cnf 1 1\n1 0\n";
  std::ofstream(dir + "/bad.cnf") << "p cnf 1 1\n2 0\n";
  const char* saved = std::getenv("TMPDIR");
  const std::string old = saved ? saved : "";
  ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
  {
    PlainCopies copies({});
    const std::string a = copies.acquire(0, dir + "/a.cnf");
    EXPECT_EQ(copies.acquire(0, dir + "/a.cnf"), a);
    EXPECT_EQ(copies.made(), 1u);
    std::ifstream in(a);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "p cnf 2 1\n1 -2 0\n");
    EXPECT_EQ(std::filesystem::path(a).filename(), "0-a.cnf");
    copies.release(0);
    const std::string b = copies.acquire(1, dir + "/b.cnf");
    EXPECT_TRUE(std::filesystem::exists(a)); // a case of a.cnf still runs
    copies.release(0);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(copies.acquire(2, dir + "/bad.cnf"), "");
    copies.release(1);
    EXPECT_FALSE(std::filesystem::exists(b)); // released after a later file came up
    EXPECT_EQ(copies.on_disk(), 1u);          // bad.cnf's entry, without a file
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/tmp"));
  if (saved)
    ::setenv("TMPDIR", old.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace zun::host
