/*
 * Checks a given assignment against a challenge and reports the verdict as one line and an exit
 * code. The challenge is loaded and validated first, because its variable count is needed to read
 * the assignment. The solution text then comes from a file, standard input or the argument itself,
 * and is parsed, checked and reported. Each stage returns at once on failure, so later stages can
 * rely on what earlier ones established.
 */
#include "cli/verify.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include <fmt/format.h>

#include "cli/command_support.hpp"
#include "cli/exit_codes.hpp"
#include "io/assignment_text.hpp"
#include "io/dimacs.hpp"
#include "runtime/verify.hpp"

namespace zun::cli {

namespace {

// Characters of the Solution text (Base64) and of a '0'/'1' string.
bool could_be_solution_text(const std::string& text) {
  // A name such as sol.txt holds a dot, which is outside this set, so a missing file of that name
  // is still treated as a file and not as a solution.
  return !text.empty() &&
         text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
                                "=") == std::string::npos;
}

// Writes the clause in DIMACS form, such as "1 -2 0"; an empty clause gives just "0".
std::string clause_text(const satisfiability::Clause& clause) {
  std::string text;
  for (const satisfiability::Literal lit : clause)
    text += fmt::format("{} ", lit);
  return text + "0";
}

} // namespace

int verify_command(const VerifyArguments& arguments) {
  if (arguments.challenge == "-" && arguments.solution == "-")
    return fail(exit_usage, "the challenge and the solution cannot both come from standard input");
  ChallengeFile read = read_challenge_file(arguments.challenge, nullptr);
  if (!read.challenge)
    return fail(read.exit_code, "{}", read.error);
  const satisfiability::Challenge& challenge = *read.challenge;
  if (const auto problem = host::challenge_problem(challenge))
    return fail(exit_bad_input, "{}: {}", arguments.challenge, *problem);

  // A name that is no file but reads as a solution is the solution itself.
  std::string text;
  std::string solution_name = arguments.solution == "-" ? "<stdin>" : arguments.solution;
  struct stat info {};
  // An existing file wins, even one named 0101. errno is read straight after the failed stat, and
  // only ENOENT counts as "no such file"; other failures go on to the file reader. The "-" test
  // comes first so that standard input is never looked up as a path.
  if (arguments.solution != "-" && stat(arguments.solution.c_str(), &info) != 0 &&
      errno == ENOENT && could_be_solution_text(arguments.solution)) {
    text = arguments.solution;
    solution_name = "the solution argument";
  } else {
    host::TextResult file = host::read_text_file(arguments.solution);
    if (!file.text)
      return fail(exit_bad_input, "{}", file.error);
    text = std::move(*file.text);
  }

  const host::AssignmentText assignment = host::read_assignment(text, challenge.num_variables);
  if (!assignment.values)
    return fail(exit_bad_input, "{}: {}", solution_name, assignment.error);
  const host::SaveCheck check = host::check_assignment(challenge, *assignment.values, true);
  if (!check.well_formed)
    return fail(exit_bad_input, "{}: {}", solution_name, check.problem);

  std::uint64_t left_out = 0;
  // Unassigned variables do not rule out success, since each clause needs just one true literal;
  // they are counted only for the note.
  for (const std::uint8_t value : *assignment.values)
    left_out += value == host::unassigned ? 1 : 0;
  const std::string unassigned_note =
      left_out == 0 ? "" : fmt::format(" ({} variables unassigned)", left_out);
  const std::string challenge_name = arguments.challenge == "-" ? "<stdin>" : arguments.challenge;
  if (check.unsatisfied_clauses == 0) {
    fmt::print("satisfied: {} ({}) satisfies all {} clauses of {}{}\n", solution_name,
               assignment.form, challenge.clauses.size(), challenge_name, unassigned_note);
  } else {
    // Clause indices start at 0 and the message counts from 1, so index 0 is reported as clause 1.
    const std::uint64_t first = *check.first_unsatisfied;
    fmt::print("not satisfied: {} ({}) leaves {} of the {} clauses of {} without a true "
               "literal{}; the first is clause {}: {}\n",
               solution_name, assignment.form, check.unsatisfied_clauses, challenge.clauses.size(),
               challenge_name, unassigned_note, first + 1, clause_text(challenge.clauses[first]));
  }
  // Output is buffered, so a failed write, to a full disk for example, may show only after the
  // flush. The error test therefore follows it, and a lost verdict returns exit_system in place of
  // the check's own result.
  std::fflush(stdout);
  if (std::ferror(stdout))
    return fail(exit_system, "cannot write to standard output");
  return check.unsatisfied_clauses == 0 ? 0 : exit_not_satisfied;
}

} // namespace zun::cli
