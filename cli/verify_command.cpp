// zun verify: does a saved assignment satisfy a challenge? Checked by the host's own witness
// check, which shares no code with any solver.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "io/assignment_text.hpp"
#include "io/dimacs.hpp"
#include "io/escape.hpp"
#include "io/exit_codes.hpp"
#include "runtime/memory_estimate.hpp"
#include "runtime/verify.hpp"

namespace zun::cli {

namespace {

// Writes the clause as DIMACS does, closed by a 0: the literals 1 and -3 give "1 -3 0", and an
// empty clause gives "0".
std::string clause_text(std::span<const satisfiability::Literal> clause) {
  std::string text;
  for (const satisfiability::Literal lit : clause)
    text += fmt::format("{} ", lit);
  return text + "0";
}

struct VerifyArguments {
  std::string challenge; // DIMACS (plain, gzip, xz) or JSON challenge file; "-" standard input
  std::string solution;  // a file, "-" for standard input, or the solution text itself
  std::optional<std::string> max_input_bytes;
};

// 0 when every clause has a true literal, 1 when one has none (the first is named), 2 for a bad
// command line, 3 when the challenge or the solution cannot be read or do not fit together.
Result<int> verify_command(const VerifyArguments& arguments) {
  // Standard input can be read only once, so the second reader would find nothing left.
  if (arguments.challenge == "-" && arguments.solution == "-")
    return failure(exit_usage,
                   "the challenge and the solution cannot both come from standard input");
  const Result<host::InputLimits> limits = read_input_limits(arguments.max_input_bytes);
  if (!limits)
    return limits.failure();
  const Result<host::ChallengeRead> read =
      read_challenge_file(arguments.challenge, nullptr, *limits);
  if (!read)
    return read.failure();
  const satisfiability::Challenge& challenge = read->challenge;
  if (const auto problem = host::challenge_problem(challenge))
    return failure(exit_bad_input, "{}: {}", host::escaped(arguments.challenge), *problem);
  // Refused before the solution is even read, and with the system exit status, because the host is
  // short of memory and the input is not at fault.
  if (const auto refusal = host::memory_refusal(host::estimate_check_memory(challenge),
                                                host::memory_room(), "the check"))
    return failure(exit_system, "{}", *refusal);

  // A name that is no file but reads as a solution is the solution itself.
  std::string text;
  std::string solution_name =
      arguments.solution == "-" ? "<stdin>" : host::escaped(arguments.solution);
  struct stat info {};
  // An existing file wins over the text reading: with a file named 0101 in the folder, the
  // argument 0101 opens that file. Errors other than a missing file go on to read_text_file, whose
  // failure is then reported.
  if (arguments.solution != "-" && stat(arguments.solution.c_str(), &info) != 0 &&
      errno == ENOENT && host::looks_like_assignment(arguments.solution)) {
    text = arguments.solution;
    solution_name = "the solution argument";
  } else {
    // Not const, unlike the other results here, so that its failure or its text can be moved out.
    Result<std::string> file = host::read_text_file(arguments.solution, *limits);
    if (!file)
      return std::move(file).failure();
    text = *std::move(file);
  }

  const Result<host::AssignmentText> assignment_read =
      host::read_assignment(text, challenge.num_variables);
  // The reader's own exit status is kept; only the name of the source is put in front of its
  // message.
  if (!assignment_read)
    return failure(assignment_read.failure().exit_status, "{}: {}", solution_name,
                   assignment_read.failure().message);
  const host::AssignmentText& assignment = *assignment_read;
  const host::SaveCheck check = host::check_assignment(challenge, assignment.values, true);
  // Has to come before the clause counts are used, as they mean something only for a well-formed
  // assignment.
  if (!check.well_formed)
    return failure(exit_bad_input, "{}: {}", solution_name, check.problem);

  // Variables left unassigned are no error at this point: they are counted and mentioned with
  // either verdict, as in " (2 variables unassigned)".
  std::uint64_t left_out = 0;
  for (const std::uint8_t value : assignment.values)
    left_out += value == host::unassigned ? 1 : 0;
  const std::string unassigned_note =
      left_out == 0 ? "" : fmt::format(" ({} variables unassigned)", left_out);
  const std::string challenge_name =
      arguments.challenge == "-" ? "<stdin>" : host::escaped(arguments.challenge);
  if (check.unsatisfied_clauses == 0) {
    fmt::print("satisfied: {} ({}) satisfies all {} clauses of {}{}\n", solution_name,
               assignment.form, challenge.clauses.size(), challenge_name, unassigned_note);
  } else {
    // Relies on the check having recorded a first clause whenever its count is above zero. The
    // index starts at 0 and the message counts from 1, so index 0 is reported as clause 1.
    const std::uint64_t first = *check.first_unsatisfied;
    fmt::print("not satisfied: {} ({}) leaves {} of the {} clauses of {} without a true "
               "literal{}; the first is clause {}: {}\n",
               solution_name, assignment.form, check.unsatisfied_clauses, challenge.clauses.size(),
               challenge_name, unassigned_note, first + 1, clause_text(challenge.clauses[first]));
  }
  // Both verdicts are ordinary results printed to standard output; the exit status tells them
  // apart for scripts, while the failures above mean that no verdict was reached.
  return check.unsatisfied_clauses == 0 ? 0 : exit_not_satisfied;
}

} // namespace

void add_verify_command(CLI::App& app, int& exit_code) {
  // Shared ownership, because the options keep references to these fields and the handler reads
  // them only after parsing, when this function has long returned. A local struct would be gone by
  // then.
  auto arguments = std::make_shared<VerifyArguments>();
  CLI::App* verify = app.add_subcommand(
      "verify", "Check that an assignment satisfies a challenge; name the first clause it leaves "
                "unsatisfied");
  verify->footer("Exit codes: 0 every clause is satisfied; 1 a clause is not (the first is "
                 "named); 2 bad command line; 3 the challenge or the solution cannot be read "
                 "or do not fit together.");
  verify
      ->add_option("challenge", arguments->challenge,
                   "DIMACS CNF file (plain, gzip, xz, bzip2 or zstd) or JSON challenge; - reads "
                   "standard input")
      ->required();
  verify
      ->add_option("solution", arguments->solution,
                   "The assignment: a file or - (standard input) holding Solution text, a "
                   "string of 0/1 (variable 1 first), SAT competition v lines, or a JSON record "
                   "with a \"solution\" field (zun solve --json); or that text itself")
      ->required();
  add_input_limit_option(*verify, arguments->max_input_bytes);
  // The lambda holds its own copy of the pointer, which keeps the arguments alive for as long as
  // the handler exists.
  set_handler(*verify, exit_code, [arguments] { return verify_command(*arguments); });
}

} // namespace zun::cli
