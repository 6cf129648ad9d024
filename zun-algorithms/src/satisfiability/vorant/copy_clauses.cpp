#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

// The pool is sized once and filled clause by clause with a plain loop: a library insert per
// clause would be a call per clause, and each call commits its metering on return.
WorkingClauses copy_clauses(const ChallengeView& challenge) {
  WorkingClauses copy;
  std::uint64_t total = 0;
  for (const auto& clause : challenge.clauses)
    total += clause.size;
  copy.literals.resize(total);
  copy.slots.resize(challenge.clauses.size());
  Literal* pool = copy.literals.data();
  ClauseSlot* slot = copy.slots.data();
  std::uint64_t at = 0;
  for (const auto& clause : challenge.clauses) {
    *slot++ = {at, clause.size};
    for (std::uint64_t i = 0; i < clause.size; ++i)
      pool[at + i] = clause.literals[i];
    at += clause.size;
  }
  return copy;
}

} // namespace zun::vorant
