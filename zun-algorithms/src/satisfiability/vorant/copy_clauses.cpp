#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

WorkingClauses copy_clauses(const ChallengeView& challenge) {
  WorkingClauses copy;
  std::uint64_t total = 0;
  for (const auto& clause : challenge.clauses)
    total += clause.size;
  copy.literals.reserve(total);
  copy.slots.reserve(challenge.clauses.size());
  for (const auto& clause : challenge.clauses) {
    copy.slots.push_back({copy.literals.size(), clause.size});
    copy.literals.insert(copy.literals.end(), clause.literals, clause.literals + clause.size);
  }
  return copy;
}

} // namespace zun::vorant
