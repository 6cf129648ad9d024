// The simplification both paths begin with, and the index width it leaves room for.
#include <limits>

#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

// Copies the challenge's clauses, cleans the copy and propagates its unit clauses into zeroed
// per-variable marks, then tells callers whether 32-bit indices can hold the result.
SimplifiedFormula simplify_formula(const ChallengeView& challenge) {
  const std::uint64_t n = challenge.num_variables;
  SimplifiedFormula formula{.clauses = copy_clauses(challenge)};
  clean_clauses(formula.clauses, n);
  formula.fixed_true.assign(n, 0);
  formula.fixed_false.assign(n, 0);
  formula.outcome = propagate_units(formula.clauses, formula.fixed_true, formula.fixed_false);
  return formula;
}

bool fits_32_bit_index(const WorkingClauses& clauses) {
  constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
  // The clause count must stay below 4294967295, while the literal total summed below may equal
  // it.
  if (clauses.size() >= limit)
    return false;
  std::uint64_t total = 0;
  for (const ClauseSlot& slot : clauses.slots)
    total += slot.size;
  return total <= limit;
}

} // namespace zun::vorant
