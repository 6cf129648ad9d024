/*
 * Starts a program without a shell, collects what it writes to both outputs, and uses that to hand
 * a batch script to sbatch. The parent makes the pipes, spawns the child on their write ends,
 * closes its own copies, reads both outputs to the end and then waits for the exit status. Waiting
 * before reading could block forever on a child stuck writing to a full pipe. A nonzero exit
 * status is still a completed run; the sbatch step turns it into a failure.
 */
#include "cluster/submit.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace zun::cluster {

namespace {

// Owns both descriptors; -1 marks an end that is not open, so an end closed early must be set to
// -1 or the destructor closes it again.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
  }
  ~Pipe() {
    if (read_end >= 0)
      close(read_end);
    if (write_end >= 0)
      close(write_end);
  }
};

// Reads both pipes until both are at their end, so neither output can fill and stall the child.
void drain(int out_fd, std::string& out, int err_fd, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  int open_count = 2;
  char buffer[4096];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive without POLLIN, so any event leads to a read, which returns 0 at the
      // end of the output.
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll ignores a negative descriptor, so the finished pipe drops out while the other is
        // still read.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

} // namespace

Result<ProgramRun> run_program(const std::string& program,
                               const std::vector<std::string>& arguments) {
  ProgramRun run;
  Pipe out, err;
  if (!out.open() || !err.open())
    return failure(exit_system, "cannot create a pipe: {}", std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    if (spawned == ENOENT)
      return failure(exit_system, "cannot run {}: not found (is Slurm installed and {} on PATH?)",
                     program, program);
    return failure(exit_system, "cannot run {}: {}", program, std::strerror(spawned));
  }
  // The read end reports end of file once no write end is open; a copy kept here would leave drain
  // waiting after the child exits.
  close(out.write_end);
  out.write_end = -1;
  close(err.write_end);
  err.write_end = -1;
  drain(out.read_end, run.out, err.read_end, run.err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return failure(exit_system, "cannot wait for {}: {}", program, std::strerror(errno));
  }
  // Without WUNTRACED waitpid reports no stopped child, so one that did not exit was killed by a
  // signal.
  if (!WIFEXITED(status))
    return failure(exit_system, "{} was killed by signal {}", program, WTERMSIG(status));
  run.exit_status = WEXITSTATUS(status);
  return run;
}

Result<std::string> submit_batch_script(const std::string& script_path) {
  const Result<ProgramRun> ran = run_program("sbatch", {"--parsable", script_path});
  if (!ran)
    return ran.failure();
  const ProgramRun& run = *ran;
  if (run.exit_status != 0) {
    const std::string message = trimmed(run.err);
    return failure(exit_system, "sbatch refused {} (exit status {}){}{}", script_path,
                   run.exit_status, message.empty() ? "" : ": ", message);
  }
  // --parsable prints "JOBID" or "JOBID;CLUSTER" as its last line.
  std::string id = trimmed(run.out);
  // Without a line feed rfind gives npos, and npos + 1 is 0, so a single line is kept whole.
  // "note\n123;alpha" becomes "123;alpha", then "123".
  id = id.substr(id.rfind('\n') + 1);
  id = id.substr(0, id.find(';'));
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
    return failure(exit_system, "sbatch accepted {} but printed no job id: '{}'", script_path,
                   trimmed(run.out));
  return id;
}

} // namespace zun::cluster
