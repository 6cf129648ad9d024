/*
 * Builds the ABI's view of a challenge: the seed is copied, the clauses are only pointed to.
 */
#include "runtime/abi_challenge.hpp"

#include <cstring>

namespace zun::host {

AbiChallenge::AbiChallenge(const satisfiability::Challenge& challenge) {
  records_.reserve(challenge.clauses.size());
  for (const auto clause : challenge.clauses)
    records_.push_back({clause.data(), clause.size()});
  std::memcpy(view_.seed, challenge.seed.data(), sizeof view_.seed);
  view_.num_variables = challenge.num_variables;
  // Taken once all records are in, since a growing vector could move them.
  view_.clauses = records_.data();
  view_.num_clauses = records_.size();
}

} // namespace zun::host
