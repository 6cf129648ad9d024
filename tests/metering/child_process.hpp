// Runs a piece of a test in a child process, so that an exit (fuel exhaustion ends the whole
// process) can be observed together with everything the child wrote to standard output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zun::test {

struct ChildRun {
  bool exited = false; // ended by exit or _exit, not by a signal
  int status = -1;     // its exit status
  std::string output;  // everything it wrote to standard output
};

template <class Body> ChildRun run_in_child(Body&& body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0)
    std::abort();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0)
    std::abort();
  if (pid == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[1]);
    const int status = body();
    std::fflush(stdout);
    _exit(status);
  }
  close(pipe_ends[1]);
  ChildRun run;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  run.exited = WIFEXITED(wait_status);
  run.status = run.exited ? WEXITSTATUS(wait_status) : -1;
  return run;
}

} // namespace zun::test
