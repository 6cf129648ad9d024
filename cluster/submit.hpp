// Submission of a batch script with sbatch, run as a child process with an argument vector (no
// shell sees the script's path).
#pragma once

#include <string>
#include <vector>

#include "io/result.hpp"

namespace zun::cluster {

struct ProgramRun {
  int exit_status = 0; // the program's exit status
  std::string out;     // its standard output
  std::string err;     // its standard error
};

// Runs program (looked up on PATH when it holds no '/') with the arguments, standard input on
// /dev/null, the caller's environment, and collects both outputs until it exits. A system failure
// says why it could not be run, or that a signal killed it.
Result<ProgramRun> run_program(const std::string& program,
                               const std::vector<std::string>& arguments);

// `sbatch --parsable SCRIPT`: the job id Slurm gave the script, or a system failure saying what
// went wrong (sbatch missing, or its own message when it refused the script).
Result<std::string> submit_batch_script(const std::string& script_path);

} // namespace zun::cluster
