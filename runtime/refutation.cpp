/*
 * Answers come from the solver library's propagation alone, with no search: one call on the bare
 * formula, then for assumptions a second on an enlarged copy, the difference between the two being
 * what the assumptions imply.
 */
#include "runtime/refutation.hpp"

#include <algorithm>
#include <cstdlib>

#include "satisfiability/vorant/mod.hpp"

namespace zun::host {

using satisfiability::Literal;

bool refuted_by_propagation(const satisfiability::Challenge& challenge) {
  return vorant::refuted_by_propagation(challenge);
}

AssumedPropagation propagate_assumptions(const satisfiability::Challenge& challenge,
                                         std::span<const Literal> assumptions) {
  AssumedPropagation result;
  const vorant::PropagatedValues alone = vorant::propagated_values(challenge);
  // A formula refuted by itself conflicts under any assumptions, so the copy and the second
  // propagation are skipped.
  if (alone.refuted) {
    result.conflict = true;
    return result;
  }
  satisfiability::Challenge assumed = challenge;
  for (const Literal literal : assumptions) {
    // With 3 variables, assuming -5 raises the count to 5, so listed, sized by it, has an entry
    // for that variable.
    assumed.num_variables =
        std::max<std::uint64_t>(assumed.num_variables, std::abs(std::int64_t{literal}));
    assumed.clauses.push_back(std::span<const Literal>(&literal, 1));
  }
  const vorant::PropagatedValues with = vorant::propagated_values(assumed);
  if (with.refuted) {
    result.conflict = true;
    return result;
  }
  // Each variable is listed once: an assumption when it is one, else by its number.
  std::vector<std::uint8_t> listed(assumed.num_variables, 0);
  auto newly_fixed = [&](std::uint64_t variable) {
    // alone was computed before the count grew, so a variable past its end was not fixed by the
    // formula.
    const bool fixed_alone = variable <= alone.fixed.size() && alone.fixed[variable - 1] != 0;
    return with.fixed[variable - 1] != 0 && !fixed_alone && !listed[variable - 1];
  };
  auto list = [&](std::uint64_t variable) {
    listed[variable - 1] = 1;
    const auto number = static_cast<Literal>(variable);
    // The sign of the entry is the value: above zero true, below zero false.
    result.implied.push_back(with.fixed[variable - 1] > 0 ? number : -number);
  };
  for (const Literal literal : assumptions) {
    const auto variable = static_cast<std::uint64_t>(std::abs(std::int64_t{literal}));
    if (newly_fixed(variable))
      list(variable);
  }
  for (std::uint64_t variable = 1; variable <= assumed.num_variables; ++variable)
    if (newly_fixed(variable))
      list(variable);
  return result;
}

} // namespace zun::host
