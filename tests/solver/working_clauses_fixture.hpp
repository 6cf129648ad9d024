// Building a WorkingClauses from literal lists and reading it back, for the phase tests.
#pragma once

#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::testing {

using ClauseList = std::vector<std::vector<satisfiability::Literal>>;

inline vorant::WorkingClauses working_clauses_of(const ClauseList& clauses,
                                                 std::uint64_t num_variables) {
  satisfiability::Challenge challenge;
  challenge.num_variables = num_variables;
  challenge.clauses = clauses;
  const satisfiability::ChallengeViewStorage storage(challenge);
  return vorant::copy_clauses(storage.view);
}

// The clauses as a path's formula, taken as simplified as they stand: nothing is forced.
inline vorant::SimplifiedFormula formula_of(const ClauseList& clauses,
                                            std::uint64_t num_variables) {
  return {working_clauses_of(clauses, num_variables), std::vector<std::uint8_t>(num_variables, 0),
          std::vector<std::uint8_t>(num_variables, 0), vorant::PropagationOutcome::Simplified};
}

inline ClauseList clause_list_of(const vorant::WorkingClauses& clauses) {
  ClauseList out;
  for (std::size_t c = 0; c < clauses.size(); ++c) {
    const auto lits = clauses.clause(c);
    out.emplace_back(lits.begin(), lits.end());
  }
  return out;
}

} // namespace zun::testing
