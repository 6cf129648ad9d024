#include "runtime/refutation.hpp"

#include <cstdint>
#include <vector>

#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::host {

bool refuted_by_propagation(const satisfiability::Challenge& challenge) {
  const satisfiability::ChallengeViewStorage storage(challenge);
  vorant::WorkingClauses clauses = vorant::copy_clauses(storage.view);
  vorant::clean_clauses(clauses, challenge.num_variables);
  std::vector<std::uint8_t> fixed_true(challenge.num_variables, 0);
  std::vector<std::uint8_t> fixed_false(challenge.num_variables, 0);
  return vorant::propagate_units(clauses, fixed_true, fixed_false) ==
         vorant::PropagationOutcome::EmptyClause;
}

} // namespace zun::host
