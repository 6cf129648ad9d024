/*
 * Checks formulas and assignments by plain scans that keep no state between calls.
 * challenge_problem stops at the first literal that is 0, has no negation or names a variable
 * beyond the count. check_assignment depends on that having passed, because it indexes the
 * assignment by literal without a bounds test of its own.
 */
#include "runtime/verify.hpp"

#include <limits>

#include <fmt/format.h>

namespace zun::host {

SaveCheck check_assignment(const satisfiability::Challenge& challenge,
                           std::span<const std::uint8_t> variables, bool allow_unassigned) {
  SaveCheck check;
  if (variables.size() != challenge.num_variables) {
    check.problem = fmt::format("the assignment has {} variables, the challenge {}",
                                variables.size(), challenge.num_variables);
    return check;
  }
  // A bad value returns with well_formed still false, so satisfies() is false although the count
  // of unsatisfied clauses is 0.
  for (std::size_t i = 0; i < variables.size(); ++i)
    if (variables[i] > (allow_unassigned ? 2 : 1)) {
      check.problem = fmt::format("variable {} has the value {}, not 0 or 1", i + 1, variables[i]);
      return check;
    }
  check.well_formed = true;
  for (std::size_t c = 0; c < challenge.clauses.size(); ++c) {
    const auto clause = challenge.clauses[c];
    bool satisfied = false;
    for (const satisfiability::Literal lit : clause) {
      // Literal -3 wants a 0 at index 2 and literal 3 wants a 1 there; a 2 equals neither.
      const std::uint8_t want = lit > 0 ? 1 : 0;
      const auto index =
          static_cast<std::uint64_t>(lit > 0 ? lit : -static_cast<std::int64_t>(lit)) - 1;
      if (variables[index] == want) {
        satisfied = true;
        break;
      }
    }
    // An empty clause never enters the loop above and so counts as unsatisfied.
    if (!satisfied && !check.first_unsatisfied)
      check.first_unsatisfied = c;
    check.unsatisfied_clauses += satisfied ? 0 : 1;
  }
  return check;
}

std::optional<std::string> challenge_problem(const satisfiability::Challenge& challenge) {
  if (challenge.num_variables == 0)
    return "num_variables is 0";
  for (std::size_t c = 0; c < challenge.clauses.size(); ++c) {
    const auto clause = challenge.clauses[c];
    for (std::size_t j = 0; j < clause.size(); ++j) {
      const satisfiability::Literal lit = clause[j];
      if (lit == 0)
        return fmt::format("clause {}, literal {} is 0", c + 1, j + 1);
      // Has to come before the negation below, which would overflow for this value.
      if (lit == std::numeric_limits<satisfiability::Literal>::min())
        return fmt::format("clause {}, literal {} is -2147483648, which has no negation", c + 1,
                           j + 1);
      const auto variable = static_cast<std::uint64_t>(lit > 0 ? lit : -lit);
      if (variable > challenge.num_variables)
        return fmt::format("clause {}, literal {} ({}) names variable {}, above num_variables {}",
                           c + 1, j + 1, lit, variable, challenge.num_variables);
    }
  }
  return std::nullopt;
}

} // namespace zun::host
