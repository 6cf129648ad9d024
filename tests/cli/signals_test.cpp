// zun under the signals and process trees that harnesses and shells make: SIGTERM to the whole
// process group while a formula is read or a run goes on, contenders that leave processes behind
// (in a session of their own), sweeps stopped while their contenders read temporary instances,
// and what a killed sweep left in the temporary folder. Each test synchronises on files or pipes
// it makes, never on a guessed delay.
#include <gtest/gtest.h>

#include "run_zun.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using zun::testing::run_zun;
using zun::testing::slurp;
using zun::testing::temp_path;
using zun::testing::ZunRun;

constexpr const char* formula = "p cnf 3 2\n1 -2 0\n2 3 0\n";

void write_file(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
}

// A zun started as a harness starts it: in a session (and so a process group) of its own,
// whose id is its pid; standard output and error go to files.
class StartedZun {
public:
  StartedZun(const std::vector<std::string>& args, const fs::path& folder,
             const std::vector<std::string>& environment = {},
             const std::string& stdin_path = "/dev/null")
      : out_(folder / "zun.out"), err_(folder / "zun.err") {
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int in = open(stdin_path.c_str(), O_RDONLY);
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(127);
      for (const std::string& assignment : environment)
        putenv(const_cast<char*>(assignment.c_str()));
      std::vector<char*> argv{const_cast<char*>(ZUN_BINARY)};
      for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(ZUN_BINARY, argv.data());
      _exit(127);
    }
  }
  StartedZun(const StartedZun&) = delete;
  StartedZun& operator=(const StartedZun&) = delete;
  ~StartedZun() {
    if (pid_ > 0) { // a test that failed early: nothing it started outlives it
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void signal_group(int signal) const { kill(-pid_, signal); }

  ZunRun wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    ZunRun result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(out_);
    result.err = slurp(err_);
    return result;
  }

private:
  fs::path out_, err_;
  pid_t pid_ = -1;
};

bool process_gone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits (at most a minute: a bound, not a guess of when) until folder holds count files.
bool wait_for_files(const fs::path& folder, std::size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < give_up) {
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      found += entry.file_size() > 0 ? 1 : 0;
    if (found >= count)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<fs::path> zun_instances(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("zun-instance-"))
      found.push_back(entry.path());
  return found;
}

class Signals : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = fs::path(temp_path(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// The plug-in sends SIGTERM to its process group, as timeout and benchmark harnesses signal the
// whole group: the worker gets it too, and the run is still the host's interruption, never a
// crash, printed and ended with 128 + 15.
TEST_F(Signals, GroupSigtermDuringTheRunIsAnInterruption) {
  write_file(folder_ / "f.cnf", formula);
  for (const bool json : {false, true}) {
    std::vector<std::string> args{"solve",         (folder_ / "f.cnf").string(), "--plugin",
                                  SCRIPTED_PLUGIN, "--hyperparameters",          "term-group"};
    if (json)
      args.push_back("--json");
    StartedZun zun(args, folder_);
    const ZunRun result = zun.wait();
    EXPECT_EQ(result.code, 143) << result.out << result.err;
    if (json) {
      const auto record = nlohmann::json::parse(result.out);
      EXPECT_EQ(record["outcome"], "interrupted") << result.out;
      EXPECT_EQ(record["signal"], 15) << result.out;
    } else {
      EXPECT_NE(result.out.find("c outcome: interrupted\n"), std::string::npos) << result.out;
      EXPECT_NE(result.out.find("s UNKNOWN\n"), std::string::npos) << result.out;
    }
  }
}

// SIGTERM while the formula still streams in (from a FIFO the test holds open): no worker
// starts, and the interruption is printed as for a run.
TEST_F(Signals, SigtermWhileTheFormulaIsReadIsAnInterruption) {
  const fs::path fifo = folder_ / "formula";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  StartedZun zun({"solve", fifo.string(), "--json"}, folder_);
  {
    std::ofstream writer(fifo); // opens once zun has opened its end
    writer << "p cnf 3 2\n1 -2 0\n" << std::flush;
    zun.signal_group(SIGTERM); // zun cannot have read the end: the writer still holds it
    writer << "2 3 0\n";
  }
  const ZunRun result = zun.wait();
  EXPECT_EQ(result.code, 143) << result.out << result.err;
  const auto record = nlohmann::json::parse(result.out);
  EXPECT_EQ(record["outcome"], "interrupted") << result.out;
  EXPECT_EQ(record["saves"], 0) << "a worker ran: " << result.out;
}

// A contender whose child left its session (setsid) and ignores SIGTERM: the sweep ends it with
// the contender, and no process of the run outlives the sweep.
TEST_F(Signals, AContendersDescendantsEndWithIt) {
  write_file(folder_ / "f.cnf", formula);
  const fs::path pid_file = folder_ / "grandchild.pid";
  write_file(folder_ / "leaves_a_child.sh",
             "#!/bin/sh\n"
             "setsid sh -c 'trap \"\" TERM; echo $$ > \"$1.part\"; mv \"$1.part\" \"$1\"; exec "
             "sleep 1000' sh \"$2\" &\n"
             "while [ ! -s \"$2\" ]; do sleep 0.01; done\n"
             "echo 's UNKNOWN'\n",
             fs::perms(0755));
  const ZunRun result =
      run_zun({"bench", "--seeds", "1", (folder_ / "f.cnf").string(), "--solver",
               "leaver=" + (folder_ / "leaves_a_child.sh").string() + " {} " + pid_file.string()});
  EXPECT_EQ(result.code, 0) << result.err;
  const pid_t grandchild = std::stoi(slurp(pid_file));
  EXPECT_TRUE(process_gone(grandchild)) << "process " << grandchild << " still runs";
  kill(grandchild, SIGKILL);
}

// SIGTERM to the group of a sweep whose contenders read generated instances: the sweep says it
// was interrupted (128 + 15), its contenders are gone and so are their temporary instances.
TEST_F(Signals, GroupSigtermToASweepLeavesNoInstanceAndNoContender) {
  const fs::path tmp = folder_ / "tmp";
  const fs::path ready = folder_ / "ready";
  fs::create_directories(tmp);
  fs::create_directories(ready);
  write_file(folder_ / "hold.sh",
             "#!/bin/sh\necho \"$1\" > \"$2.$$\" && mv \"$2.$$\" \"$2/$$\"\nexec sleep 1000\n",
             fs::perms(0755));
  StartedZun zun({"bench", "--seeds", "1..4", "--variables", "20", "--clauses-per-thousand", "3000",
                  "--jobs", "2", "--solver",
                  "holder=" + (folder_ / "hold.sh").string() + " {} " + ready.string()},
                 folder_, {"TMPDIR=" + tmp.string()});
  ASSERT_TRUE(wait_for_files(ready, 2));
  std::vector<std::pair<pid_t, std::string>> contenders;
  for (const auto& entry : fs::directory_iterator(ready)) {
    std::string instance = slurp(entry.path());
    instance.pop_back(); // its line feed
    contenders.emplace_back(std::stoi(entry.path().filename().string()), instance);
  }
  zun.signal_group(SIGTERM);
  const ZunRun result = zun.wait();
  EXPECT_EQ(result.code, 143) << result.err;
  EXPECT_NE(result.err.find("zun bench: interrupted by SIGTERM"), std::string::npos) << result.err;
  for (const auto& [pid, instance] : contenders) {
    EXPECT_TRUE(process_gone(pid)) << "contender " << pid << " still runs";
    EXPECT_FALSE(fs::exists(instance)) << instance;
    kill(pid, SIGKILL);
  }
  EXPECT_TRUE(zun_instances(tmp).empty());
}

// "zun-KIND-HOST-": how a temporary file of this host's sweeps starts, the process id next.
std::string owned_prefix(const std::string& kind) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string part = host;
  for (char& c : part)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_'))
      c = '_';
  return "zun-" + kind + "-" + part + "-";
}

// A sweep killed by SIGKILL cannot clean up: the next sweep that writes instances removes what
// it left (a process of this host that is gone), and keeps what a running process, or another
// host, may still use.
TEST_F(Signals, ASweepRemovesTheInstancesAKilledOneLeft) {
  const fs::path tmp = folder_ / "tmp";
  fs::create_directories(tmp);
  const pid_t ended = fork();
  if (ended == 0)
    _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string prefix = owned_prefix("instance");
  const fs::path left = tmp / (prefix + std::to_string(ended) + "-AbCdEf.cnf");
  const fs::path in_use = tmp / (prefix + std::to_string(getpid()) + "-AbCdEf.cnf");
  const fs::path other_host = tmp / "zun-instance-elsewhere-1-AbCdEf.cnf";
  for (const fs::path& path : {left, in_use, other_host})
    write_file(path, formula);
  write_file(folder_ / "unknown.sh", "#!/bin/sh\necho 's UNKNOWN'\n", fs::perms(0755));
  StartedZun zun({"bench", "--seeds", "1", "--variables", "20", "--clauses-per-thousand", "3000",
                  "--solver", "u=" + (folder_ / "unknown.sh").string()},
                 folder_, {"TMPDIR=" + tmp.string()});
  const ZunRun result = zun.wait();
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(in_use));
  EXPECT_TRUE(fs::exists(other_host));
}

// A sweep killed by SIGKILL while its contender reads a plain copy leaves the copy's folder,
// named by its owner: the next sweep that makes temporary files removes it, keeps a folder whose
// owner still runs, and never follows a link named as an abandoned folder.
TEST_F(Signals, ASweepRemovesThePlainCopiesAKilledOneLeft) {
  const fs::path tmp = folder_ / "tmp";
  const fs::path ready = folder_ / "ready";
  fs::create_directories(tmp);
  fs::create_directories(ready);
  const std::string file = (folder_ / "f.cnf").string();
  write_file(file, formula);
  write_file(folder_ / "hold.sh",
             "#!/bin/sh\necho \"$1\" > \"$2.$$\" && mv \"$2.$$\" \"$2/$$\"\nexec sleep 1000\n",
             fs::perms(0755));
  write_file(folder_ / "unknown.sh", "#!/bin/sh\necho 's UNKNOWN'\n", fs::perms(0755));
  const std::vector<std::string> plain = {"bench", file, "--seeds", "1", "--contender-input",
                                          "plain"};

  std::vector<std::string> holding = plain;
  holding.insert(holding.end(), {"--solver", "holder=" + (folder_ / "hold.sh").string() + " {} " +
                                                 ready.string()});
  StartedZun killed(holding, folder_, {"TMPDIR=" + tmp.string()});
  ASSERT_TRUE(wait_for_files(ready, 1));
  killed.signal_group(SIGKILL);
  EXPECT_EQ(killed.wait().code, 128 + SIGKILL);
  const fs::directory_entry told = *fs::directory_iterator(ready);
  std::string copy = slurp(told.path());
  copy.pop_back();                                           // its line feed
  kill(std::stoi(told.path().filename().string()), SIGKILL); // the contender, if still there
  const fs::path left = fs::path(copy).parent_path();
  ASSERT_TRUE(fs::exists(copy)) << copy;
  EXPECT_EQ(left.parent_path(), tmp);
  EXPECT_TRUE(left.filename().string().starts_with(owned_prefix("plain"))) << left;

  const fs::path in_use = tmp / (owned_prefix("plain") + std::to_string(getpid()) + "-AbCdEf");
  fs::create_directories(in_use);
  write_file(in_use / "1-f.cnf", formula);
  const fs::path victim = folder_ / "victim";
  fs::create_directories(victim);
  write_file(victim / "keep.cnf", formula);
  const pid_t ended = fork();
  if (ended == 0)
    _exit(0);
  waitpid(ended, nullptr, 0);
  const fs::path link = tmp / (owned_prefix("plain") + std::to_string(ended) + "-AbCdEf");
  fs::create_directory_symlink(victim, link);

  std::vector<std::string> next = plain;
  next.insert(next.end(), {"--solver", "u=" + (folder_ / "unknown.sh").string()});
  StartedZun later(next, folder_, {"TMPDIR=" + tmp.string()});
  const ZunRun result = later.wait();
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_FALSE(fs::exists(left)) << left;
  EXPECT_TRUE(fs::exists(in_use / "1-f.cnf"));
  EXPECT_TRUE(fs::exists(victim / "keep.cnf"));
  // The later sweep's own folder went at its end: the folder in use and the link alone remain.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(tmp))
    entries += entry.path() == in_use || entry.path() == link ? 1 : 100;
  EXPECT_EQ(entries, 2u);
}

} // namespace
