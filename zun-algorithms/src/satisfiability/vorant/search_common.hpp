// What both local searches share: literal codes, the forced values applied at a hand-off, the
// break count and the counter updates of a flip.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

// A literal as the searches store it: 2v for +(v + 1), 2v + 1 for -(v + 1), v the 0-based
// variable. The code of a literal is also the index of its occurrence list.
using LiteralCode = std::uint32_t;

// Without a branch: the signs of a formula's literals are as good as random.
inline LiteralCode literal_code(Literal lit) {
  const LiteralCode negative = static_cast<LiteralCode>(lit) >> 31;
  const LiteralCode magnitude = (static_cast<LiteralCode>(lit) ^ (0 - negative)) + negative;
  return 2 * (magnitude - 1) + negative;
}
inline std::uint32_t code_variable(LiteralCode code) {
  return code >> 1;
}
inline bool code_negative(LiteralCode code) {
  return (code & 1) != 0;
}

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

// True when no clause of true_in has the variable's literal as its only true one: the break
// count is 0, found without counting.
template <class ClauseIndex>
inline bool breaks_nothing(std::span<const ClauseIndex> true_in, const std::uint8_t* true_count) {
  for (const ClauseIndex clause : true_in)
    if (true_count[clause] == 1)
      return false;
  return true;
}

// The clause counters of flipping variable var: every clause of gains (where its literal becomes
// true) counts one more, saturating at 255; every clause of loses one less, stopping at 0, and
// fell(x) is called for each whose count was below 2 (it has no true literal left, or its
// saturated count says so). With Cached, true_xor (XOR of the variables of each clause's true
// literals) and break_counts (per variable, the clauses whose only true literal it holds) follow;
// they are exact only while no count saturates.
template <bool Cached, class Index, class Fell>
inline void update_flip_counts(std::span<const Index> gains, std::span<const Index> loses,
                               std::uint32_t var, std::uint8_t* true_count,
                               std::uint32_t* true_xor, std::uint32_t* break_counts, Fell&& fell) {
  for (const Index x : gains) {
    const std::uint8_t t = true_count[x];
    if constexpr (Cached) {
      if (t == 0)
        ++break_counts[var];
      else if (t == 1)
        --break_counts[true_xor[x]];
      true_xor[x] ^= var;
    }
    true_count[x] = static_cast<std::uint8_t>(t == 255 ? 255 : t + 1);
  }
  for (const Index x : loses) {
    const std::uint8_t t = true_count[x];
    if constexpr (Cached) {
      if (t == 1)
        --break_counts[var];
      else if (t == 2)
        ++break_counts[true_xor[x] ^ var];
      true_xor[x] ^= var;
    }
    true_count[x] = static_cast<std::uint8_t>(t == 0 ? 0 : t - 1);
    if (t < 2)
      fell(x);
  }
}

} // namespace zun::vorant
