// The one proof of unsatisfiability the host gives: the solver's own clause cleaning and unit
// propagation, called from the plain (unmetered) algorithms library, derive an empty clause.
#pragma once

#include "challenges/satisfiability/challenge.hpp"

namespace zun::host {

// True when cleaning, then unit propagation to a fixpoint, meet an empty clause. The challenge
// must be valid (challenge_problem gives nothing). Costs a copy of the formula and linear time
// per propagation pass.
bool refuted_by_propagation(const satisfiability::Challenge& challenge);

} // namespace zun::host
