// A dense search state built from literal lists with a chosen assignment, for the step tests.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "satisfiability/vorant/dense/start.hpp"
#include "working_clauses_fixture.hpp"

namespace zun::testing {

// The set-up's occurrence lists and flat clauses, but the given assignment in place of the
// drawn one, with the clause counts and the unsatisfied list recounted for it.
inline vorant::DenseState<std::uint32_t>
dense_state_of(const ClauseList& clauses, std::uint64_t num_variables,
               const std::vector<std::uint8_t>& assignment) {
  auto state = vorant::build_dense_state<std::uint32_t>(
      formula_of(clauses, num_variables), vorant::RandomSource::from_seed64(0), num_variables);
  state.age.assign(num_variables, 0);
  state.assignment = assignment;
  state.true_count.assign(clauses.size(), 0);
  state.unsat_clauses.clear();
  for (std::size_t c = 0; c < clauses.size(); ++c) {
    int count = 0;
    for (const satisfiability::Literal lit : clauses[c])
      count += assignment[static_cast<std::size_t>(std::abs(lit)) - 1] == (lit > 0 ? 1 : 0);
    state.true_count[c] = static_cast<std::uint8_t>(std::min(count, 255));
    if (count == 0)
      state.unsat_clauses.push_back(static_cast<std::uint32_t>(c));
  }
  return state;
}

} // namespace zun::testing
