/*
 * Starts a program as a child process, waits for it to end, and gives a test its exit code and
 * both output streams to check. run_zun sends the streams to files made with temp_path and slurps
 * them once the child has ended, so no pipe can fill up and block it. The resulting ZunRun goes to
 * expect_one_clear_line, while summary_cells cuts a printed table into cells that a test looks up
 * by column head.
 */
#include "run_zun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zun::testing {

// The process id keeps parallel test processes apart; within one process the same name gives the
// same path again.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void expect_one_clear_line(const ZunRun& result, int code, const std::string& expected_part) {
  EXPECT_EQ(result.code, code) << result.out << result.err;
  if (expected_part.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(expected_part), std::string::npos) << result.err;
    // The message must end its line: text without a line feed counts 0 and fails, as two lines do.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

ZunRun run_zun(const std::vector<std::string>& args, const std::string& stdin_path,
               const std::string& binary) {
  const std::string out_path = temp_path("stdout");
  const std::string err_path = temp_path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  ZunRun result;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno; the result then keeps its code of -1,
  // which no ended child gives.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << binary;
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by SIGTERM (15) gives 143, as a shell reports it.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

namespace {

// One space belongs to a cell and two or more end it, so "a b  c" gives "a b" and "c".
std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string::npos) {
    std::size_t end = line.find("  ", at);
    cells.push_back(line.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
  }
  return cells;
}

} // namespace

std::map<std::string, std::string> summary_cells(const std::string& table,
                                                 const std::vector<std::string>& start) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> heads = cells_of(line);
  while (std::getline(lines, line)) {
    const std::vector<std::string> cells = cells_of(line);
    // Asking for as many cells as heads passes over lines of another shape and keeps heads[i] in
    // range below.
    if (cells.size() == heads.size() && std::equal(start.begin(), start.end(), cells.begin())) {
      std::map<std::string, std::string> by_head;
      for (std::size_t i = 0; i < cells.size(); ++i)
        by_head[heads[i]] = cells[i];
      return by_head;
    }
  }
  ADD_FAILURE() << "no row starting " << start.at(0) << " in\n" << table;
  return {};
}

} // namespace zun::testing
