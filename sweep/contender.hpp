// Another solver run on the sweep's cases: a program that follows the SAT competition's output
// rules ("s SATISFIABLE" with "v ..." lines, "s UNSATISFIABLE", "s UNKNOWN"), started with an
// argument vector (no shell) in a process group of its own, standard input closed, its output
// captured up to a bound, SIGTERM to the group at the time limit and SIGKILL a grace period
// later, and whatever it leaves running (in its group or not) killed at its end; its times and peak
// memory from wait4, and a claimed model checked by the host's own witness check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"
#include "sweep/results.hpp"

namespace zun::host {

// How long a contender has between SIGTERM and SIGKILL.
inline constexpr double term_grace_seconds = 2;

// COMMAND split into words: blanks (space, tab) separate words; '...' keeps what it holds as it
// stands; "..." too, but for \" and \\, which stand for " and \; outside quotes a backslash keeps
// the next character. A usage failure for an empty command or a quote left open.
Result<std::vector<std::string>> split_command(std::string_view text);

// The words to run: each {} replaced by the instance's path (the path appended as a last word
// when no word holds {}; a path that starts with '-' given as ./PATH) and each {seed} by the
// seed.
std::vector<std::string> contender_arguments(const std::vector<std::string>& command,
                                             const std::string& instance, std::uint64_t seed);

// The model of a contender's v lines, one value per variable (2: not named), read as they come
// and never further than the formula's variable count.
struct ContenderModel {
  std::vector<std::uint8_t> values; // empty until a v line names a variable
  std::string problem;              // the first fault in the v lines, which ends their reading
  std::uint64_t literals = 0;       // non-zero literals read
};

// How a contender's process ended.
struct ContenderEnd {
  std::string start_error; // why it could not be started (exec failed), else empty
  bool timed_out = false;  // it was still running at the limit
  bool killed = false;     //   and still after the grace period: SIGKILL
  int wait_status = 0;     // as from wait4
  double wall_seconds = 0; // start to end
  double cpu_seconds = 0;  // user and system time (and its children's that it waited for)
  std::uint64_t max_rss_bytes = 0;
  std::string output;      // standard output (without its v lines when model is read), up to
                           // the cap
  bool output_cut = false; // more came than the cap
  std::optional<ContenderModel> model; // the v lines, when run with the formula's variable count
  std::string error_tail;              // the last bytes of standard error
};

// Runs words (words[0] found through PATH as execvp does). With num_variables, the v lines of its
// output are read into the model as they come instead of being kept, so the memory of a run does
// not follow how much it prints. Throws std::system_error when no process can be made.
ContenderEnd run_contender(const std::vector<std::string>& words,
                           std::optional<double> timeout_seconds, std::size_t output_cap,
                           std::optional<std::uint64_t> num_variables = std::nullopt);

// The record's outcome and fields from how the contender ended and what it said about the
// challenge: solved (a model the witness check accepts), wrong (a model it refuses), unsatisfiable
// (claimed), unsolved ("s UNKNOWN", or no answer), timed_out, crashed (a signal not ours), and
// solver_error (it could not start, or exited with a status other than 0, 10 and 20 and no
// answer, or gave two answers).
void classify_contender(const ContenderEnd& end, const satisfiability::Challenge& challenge,
                        results::RunRecord& record);

} // namespace zun::host
