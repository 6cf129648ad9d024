// The one proof of unsatisfiability the host gives: the solver's own clause cleaning and unit
// propagation, called from the plain (unmetered) algorithms library, derive an empty clause. The
// same propagation under assumptions tells what they imply.
#pragma once

#include <span>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::host {

// True when cleaning, then unit propagation to a fixpoint, meet an empty clause. The challenge
// must be valid (challenge_problem gives nothing). Costs a copy of the formula and linear time
// per propagation pass.
bool refuted_by_propagation(const satisfiability::Challenge& challenge);

// Unit propagation of the challenge with each assumption added as a one-literal clause.
struct AssumedPropagation {
  bool conflict = false; // it met an empty clause (the formula alone may already)
  // Without a conflict: the literals it makes true that propagation of the formula alone does
  // not, the assumptions first (in their order, each once), then the rest by variable.
  std::vector<satisfiability::Literal> implied;
};
// The challenge must be valid; an assumption may name a variable above its count. Costs two
// propagations of a copy of the formula.
AssumedPropagation propagate_assumptions(const satisfiability::Challenge& challenge,
                                         std::span<const satisfiability::Literal> assumptions);

} // namespace zun::host
