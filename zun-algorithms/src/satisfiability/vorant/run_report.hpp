// How one solver path ended, for tests, benchmarks and tools that call the solver directly.
#pragma once

#include <cstdint>

namespace zun::vorant {

// The two searches the density gate chooses between.
enum class SearchPath : std::uint8_t {
  dense,  // clause density at least 4.22
  sparse, // below
};

enum class RunEnd {
  EmptyClause,  // propagation derived an empty clause: unsatisfiable, nothing saved
  NoClauseLeft, // propagation removed every clause; the forced values were saved
  EarlyHandOff, // the first assignment satisfied every clause and was saved
  NoBudget,     // the flip limit came out 0: no search
  Solved,       // the search handed a satisfying assignment off
  Exhausted,    // the search reached its flip limit
  GaveUp,       // the sparse search's early stop ended it
};

struct RunReport {
  SearchPath path = SearchPath::sparse; // which path ran
  RunEnd ended = RunEnd::EmptyClause;
  std::uint64_t steps = 0;                // search steps (perturbation flips not counted)
  std::uint64_t max_flips = 0;            // the flip limit, when one was computed
  std::uint64_t random_perturbations = 0; // perturb() calls that made random flips
  std::uint64_t hot_perturbations = 0;    // perturb() calls that made hot flips
};

} // namespace zun::vorant
