// The search states recounted against their clauses. Every counter a flip keeps incrementally
// (the clauses' true counts, the packed clause words, the unsatisfied list and its membership
// flags, the cached break counts and occurrence totals) is counted again from the clauses and
// the assignment, and the first difference is named. The checking build (preset checking, which
// defines ZUN_CHECKING) recounts during every search, at check_state's stride, and aborts at the
// first difference; any other build compiles check_state to nothing. Tests call the recounts
// directly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "satisfiability/vorant/dense/state.hpp"
#include "satisfiability/vorant/sparse/state.hpp"

namespace zun::vorant {

#ifdef ZUN_CHECKING
inline constexpr bool checking_build = true;
#else
inline constexpr bool checking_build = false;
#endif

namespace state_check {

inline std::string clause_text(std::uint64_t c) {
  return "clause " + std::to_string(c);
}

// True literals of a clause under the assignment, and the XOR of their variables.
struct TrueLiterals {
  std::uint64_t count = 0;
  std::uint32_t variables = 0;
};

template <class Codes> TrueLiterals true_literals(const std::uint8_t* assignment, Codes codes) {
  TrueLiterals found;
  for (const LiteralCode code : codes)
    if (code_true(assignment, code)) {
      ++found.count;
      found.variables ^= code_variable(code);
    }
  return found;
}

// A count saturating at 255 equals the true count while the clause is shorter than 255
// literals; in a longer one it may fall behind after saturating, never ahead.
inline std::string count_difference(std::uint64_t c, std::size_t size, std::uint64_t kept,
                                    std::uint64_t counted) {
  const std::uint64_t saturated = counted < 255 ? counted : 255;
  if (size < 255 ? kept == saturated : kept <= saturated)
    return {};
  return clause_text(c) + " has " + std::to_string(counted) + " true literals, its count says " +
         std::to_string(kept);
}

} // namespace state_check

// The first difference between the sparse state's counters and a recount, empty when none.
template <class Index> std::string sparse_state_difference(const SparseState<Index>& s) {
  using namespace state_check;
  const std::uint64_t m = s.num_clauses();
  const std::uint64_t n = s.num_variables;
  if (s.assignment.size() != n)
    return "the assignment holds " + std::to_string(s.assignment.size()) + " of " +
           std::to_string(n) + " variables";
  // With the cache, the lengths of flat clauses are kept too (a clause read in place has the
  // width, or is kept aside).
  const bool lengths_kept = s.cached_breaks && !s.reads_in_place();
  if (s.cached_breaks ? s.clause_word.size() != m || s.break_count.size() != n + 1 ||
                            (lengths_kept && s.clause_length.size() != m)
                      : s.true_count.size() != m || s.in_unsat_list.size() != m)
    return "the state's per-clause or per-variable arrays are not sized for " + std::to_string(m) +
           " clauses and " + std::to_string(n) + " variables";
  std::string difference;
  std::vector<std::uint64_t> counted(m, 0);
  for_each_clause(s, [&](std::uint64_t c, auto codes) {
    if (!difference.empty())
      return;
    const TrueLiterals found = true_literals(s.assignment.data(), codes);
    counted[c] = found.count;
    difference = count_difference(c, codes.size(), s.true_literals(c), found.count);
    if (difference.empty() && s.cached_breaks && (s.clause_word[c] >> 8) != found.variables)
      difference = clause_text(c) + ": its word's XOR of true variables is " +
                   std::to_string(s.clause_word[c] >> 8) + ", the recount's " +
                   std::to_string(found.variables);
    if (difference.empty() && lengths_kept && s.clause_length[c] != codes.size())
      difference = clause_text(c) + " has " + std::to_string(codes.size()) +
                   " literals, its length says " + std::to_string(s.clause_length[c]);
  });
  if (!difference.empty())
    return difference;
  // The list holds each clause once, its flags say exactly which, and every clause without a
  // true literal is among them (satisfied ones may stay listed until the search drops them).
  std::vector<std::uint8_t> listed(m, 0);
  for (const Index c : s.unsat_clauses) {
    if (c >= m)
      return "the unsatisfied list holds " + std::to_string(c) + ", beyond the " +
             std::to_string(m) + " clauses";
    if (listed[c])
      return clause_text(c) + " is listed twice";
    listed[c] = 1;
  }
  for (std::uint64_t c = 0; c < m; ++c) {
    if ((listed[c] != 0) != s.listed(c))
      return clause_text(c) +
             (listed[c] ? " is listed but not flagged" : " is flagged but not listed");
    if (counted[c] == 0 && !listed[c])
      return clause_text(c) + " has no true literal and is not listed";
  }
  if (!s.cached_breaks)
    return {};
  for (std::uint64_t v = 0; v < n; ++v) {
    std::uint64_t breaks = 0;
    for (const Index c : s.true_occurrences(v))
      breaks += counted[c] == 1;
    if (s.cached_break_count(v) != breaks)
      return "variable " + std::to_string(v) + " breaks " + std::to_string(breaks) +
             " clauses, its cached count says " + std::to_string(s.cached_break_count(v));
    if (s.cached_occurrence_total(v) != s.occurrence_total(v))
      return "variable " + std::to_string(v) + " occurs " + std::to_string(s.occurrence_total(v)) +
             " times, its cached total says " + std::to_string(s.cached_occurrence_total(v));
  }
  for (std::size_t v = 0; v < s.hot_score.size(); ++v)
    if (s.hot_score[v] != 0)
      return "variable " + std::to_string(v) + " keeps a hot score between hot flips";
  return {};
}

// The first difference between the dense state's counters and a recount, empty when none.
template <class Index> std::string dense_state_difference(const DenseState<Index>& s) {
  using namespace state_check;
  const std::uint64_t m = s.num_clauses();
  if (s.true_count.size() != m || s.assignment.size() != s.num_variables)
    return "the state's counts or assignment are not sized for " + std::to_string(m) +
           " clauses and " + std::to_string(s.num_variables) + " variables";
  std::string difference;
  std::vector<std::uint8_t> unsatisfied(m, 0);
  auto visit = [&](std::uint64_t c, auto codes) {
    if (!difference.empty())
      return;
    const TrueLiterals found = true_literals(s.assignment.data(), codes);
    unsatisfied[c] = found.count == 0;
    difference = count_difference(c, codes.size(), s.true_count[c], found.count);
  };
  for_each_clause(s, visit);
  if (!difference.empty())
    return difference;
  // Stale entries and repeats may follow in the list; every unsatisfied clause is among them.
  for (const Index c : s.unsat_clauses) {
    if (c >= m)
      return "the unsatisfied list holds " + std::to_string(c) + ", beyond the " +
             std::to_string(m) + " clauses";
    unsatisfied[c] = 0;
  }
  for (std::uint64_t c = 0; c < m; ++c)
    if (unsatisfied[c])
      return clause_text(c) + " has no true literal and is not listed";
  return {};
}

inline std::string state_difference(const SparseState<std::uint32_t>& s) {
  return sparse_state_difference(s);
}
inline std::string state_difference(const SparseState<std::uint64_t>& s) {
  return sparse_state_difference(s);
}
inline std::string state_difference(const DenseState<std::uint32_t>& s) {
  return dense_state_difference(s);
}
inline std::string state_difference(const DenseState<std::uint64_t>& s) {
  return dense_state_difference(s);
}

// A recount is linear in the formula: at a stride that keeps it near this many literal reads per
// step, so every step of a formula of fewer than twice as many literals.
inline constexpr std::uint64_t checked_literals_per_step = 64;

// In the checking build, recounts the state before search step `step` when the stride is due
// and aborts with the first difference; in any other build, nothing.
template <class State> inline void check_state(const State& s, std::uint64_t step) {
  if constexpr (checking_build) {
    const std::uint64_t stride =
        std::max<std::uint64_t>(1, s.statistics.num_literals / checked_literals_per_step);
    if (step % stride != 0)
      return;
    const std::string difference = state_difference(s);
    if (difference.empty())
      return;
    std::fprintf(stderr, "vorant: checking: the search state before step %llu: %s\n",
                 static_cast<unsigned long long>(step), difference.c_str());
    std::abort();
  }
}

} // namespace zun::vorant
