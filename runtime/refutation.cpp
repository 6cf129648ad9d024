/*
 * Simplifies the formula once and looks at the outcome; false means only that propagation found no
 * contradiction.
 */
#include "runtime/refutation.hpp"

#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::host {

bool refuted_by_propagation(const satisfiability::Challenge& challenge) {
  const satisfiability::ChallengeViewStorage storage(challenge);
  return vorant::simplify_formula(storage.view).outcome == vorant::PropagationOutcome::EmptyClause;
}

} // namespace zun::host
