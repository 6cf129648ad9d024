/*
 * Fills one pointer-and-length view per clause over the Challenge's own literals, so the Challenge
 * must outlive the views and its clauses must stay unchanged meanwhile.
 */
#include "challenges/satisfiability/challenge.hpp"

namespace zun::satisfiability {

ChallengeViewStorage::ChallengeViewStorage(const Challenge& challenge) {
  clause_views.reserve(challenge.clauses.size());
  for (const auto clause : challenge.clauses)
    clause_views.push_back({clause.data(), clause.size()});
  view.seed = challenge.seed;
  view.num_variables = challenge.num_variables;
  view.clauses = clause_views;
}

} // namespace zun::satisfiability
