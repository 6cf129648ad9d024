// What both local searches share: the forced values applied at a hand-off and the break count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

// Sets every variable forced by unit propagation to its forced value (true wins the test order).
inline void apply_forced_values(std::span<std::uint8_t> assignment,
                                std::span<const std::uint8_t> fixed_true,
                                std::span<const std::uint8_t> fixed_false) {
  for (std::size_t v = 0; v < assignment.size(); ++v) {
    if (fixed_true[v])
      assignment[v] = 1;
    else if (fixed_false[v])
      assignment[v] = 0;
  }
}

// The forced values on top of the assignment, handed to the callback as one Solution.
inline MaybeError save_with_forced_values(std::span<const std::uint8_t> assignment,
                                          std::span<const std::uint8_t> fixed_true,
                                          std::span<const std::uint8_t> fixed_false,
                                          const SaveSolutionFn& save_solution) {
  Solution solution{std::vector<std::uint8_t>(assignment.begin(), assignment.end())};
  apply_forced_values(solution.variables, fixed_true, fixed_false);
  return save_solution(solution);
}

// The number of clauses in true_in (the clauses where the variable's literal is true) whose only
// true literal it is, counted in list order and cut off as soon as it reaches stop_at: a count
// that can no longer win needs no more reads.
template <class ClauseIndex>
inline std::uint64_t break_count(std::span<const ClauseIndex> true_in, const std::uint8_t* true_count,
                                 std::uint64_t stop_at) {
  std::uint64_t count = 0;
  for (const ClauseIndex clause : true_in) {
    if (count == stop_at)
      break;
    count += true_count[clause] == 1;
  }
  return count;
}

} // namespace zun::vorant
