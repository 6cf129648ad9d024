// The sparse path's state once propagation is done: the formula laid out flat, the assignment
// with its per-clause bookkeeping, the search's per-variable counters, and the flip that keeps
// them all exact.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "satisfiability/vorant/random_source.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

// A literal as the search stores it: 2v for +(v + 1), 2v + 1 for -(v + 1), v the 0-based
// variable. The code of a literal is also the index of its occurrence list.
using LiteralCode = std::uint32_t;

inline LiteralCode literal_code(Literal lit) {
  return lit > 0 ? 2 * (static_cast<LiteralCode>(lit) - 1)
                 : 2 * (static_cast<LiteralCode>(-static_cast<std::int64_t>(lit)) - 1) + 1;
}
inline std::uint32_t code_variable(LiteralCode code) {
  return code >> 1;
}
inline bool code_negative(LiteralCode code) {
  return (code & 1) != 0;
}

// One hot-flip candidate of the perturbation.
struct HotCandidate {
  std::uint64_t variable; // 0-based
  std::uint64_t priority; // squared sampled weight, scaled down by the variable's flip count
};

// Index is the width of clause indices and offsets: 32 bits whenever the literal count fits,
// which halves the occurrence lists and keeps more of them in cache.
template <class Index> struct SparseState {
  std::uint64_t num_variables = 0; // n

  // The working clauses, flat. Literal order inside a clause changes (the search's rotation);
  // clause order never does.
  std::vector<Index>
      clause_begin; // [0, m]: clause c is literals[clause_begin[c], clause_begin[c+1])
  std::vector<LiteralCode> literals; // every clause's literal codes, clause after clause

  // Occurrence lists, by literal code: occ[occ_begin[l], occ_begin[l + 1]) are the clauses
  // holding literal l, ascending (pos_occ[v] is code 2v, neg_occ[v] code 2v + 1).
  std::vector<Index> occ_begin; // [0, 2n]
  std::vector<Index> occ;       // clause indices

  std::vector<std::uint8_t> fixed_true;  // [0, n): 1 when propagation forced the variable true
  std::vector<std::uint8_t> fixed_false; // [0, n): 1 when it forced it false

  std::vector<std::uint8_t> assignment; // [0, n): current truth value, 0 or 1
  std::vector<std::uint8_t> true_count; // [0, m): true literals of the clause, saturating at 255
  std::vector<Index> unsat_clauses;     // lazy list of clauses that fell to 0 (may hold stale ones)
  std::vector<std::uint8_t> in_unsat_list; // [0, m): 1 exactly while the clause is in unsat_clauses

  std::vector<std::uint32_t> flip_count; // [0, n): flips of the variable, saturating at 2^32 - 1
  std::vector<std::uint16_t> age; // [0, n): steps in a chosen clause since the last flip, to 65535

  // Break counts kept up to date by every flip, so the variable choice reads one word per
  // variable instead of walking its occurrence list. They equal the counted definition (clauses
  // whose true_count is 1 among those the variable makes true) only while true_count is exact,
  // that is when no clause is longer than 255 literals (cached_breaks); otherwise the search
  // counts over the lists.
  bool cached_breaks = false;
  std::vector<std::uint32_t> true_xor; // [0, m): XOR of the variables of the clause's true literals
  std::vector<std::uint32_t>
      break_count; // [0, n): clauses whose only true literal is the variable's

  std::vector<std::uint32_t> hot_score;     // [0, n): scratch of the hot perturbation
  std::vector<HotCandidate> hot_candidates; // scratch of the hot perturbation, capacity n

  RandomSource random; // the path's one generator

  std::size_t num_clauses() const { return clause_begin.size() - 1; }
  std::size_t clause_size(std::size_t c) const { return clause_begin[c + 1] - clause_begin[c]; }
  std::span<LiteralCode> clause(std::size_t c) {
    return {literals.data() + clause_begin[c], clause_size(c)};
  }
  std::span<const Index> occurrences(LiteralCode code) const {
    return {occ.data() + occ_begin[code],
            static_cast<std::size_t>(occ_begin[code + 1] - occ_begin[code])};
  }
  std::size_t occurrence_total(std::size_t v) const {
    return occ_begin[2 * v + 2] - occ_begin[2 * v];
  }
  // S(v): the clauses in which v's literal is currently true.
  std::span<const Index> true_occurrences(std::size_t v) const {
    return occurrences(static_cast<LiteralCode>(2 * v + (assignment[v] ? 0 : 1)));
  }
  bool literal_true(LiteralCode code) const {
    return assignment[code_variable(code)] != static_cast<std::uint8_t>(code & 1);
  }
};

// Flips variable v and keeps true_count, unsat_clauses, in_unsat_list, flip_count, age and, with
// Cached, the break-count cache exact. Clauses that lose their last true literal are appended to
// unsat_clauses in the order of v's occurrence list.
template <bool Cached, class Index>
[[gnu::always_inline]] inline void sparse_flip(SparseState<Index>& s, std::size_t v) {
  const std::uint8_t old = s.assignment[v];
  const auto gains = static_cast<LiteralCode>(2 * v + old);     // its literal that becomes true
  const auto loses = static_cast<LiteralCode>(2 * v + 1 - old); // its literal that becomes false
  const auto var = static_cast<std::uint32_t>(v);
  std::uint8_t* const true_count = s.true_count.data();
  for (const Index x : s.occurrences(gains)) {
    const std::uint8_t t = true_count[x];
    if constexpr (Cached) {
      if (t == 0)
        ++s.break_count[var];
      else if (t == 1)
        --s.break_count[s.true_xor[x]];
      s.true_xor[x] ^= var;
    }
    true_count[x] = static_cast<std::uint8_t>(t == 255 ? 255 : t + 1);
  }
  for (const Index x : s.occurrences(loses)) {
    const std::uint8_t t = true_count[x];
    if constexpr (Cached) {
      if (t == 1)
        --s.break_count[var];
      else if (t == 2)
        ++s.break_count[s.true_xor[x] ^ var];
      s.true_xor[x] ^= var;
    }
    true_count[x] = static_cast<std::uint8_t>(t == 0 ? 0 : t - 1);
    if (t < 2 && !s.in_unsat_list[x]) {
      s.unsat_clauses.push_back(x); // never beyond its capacity m: a clause is listed at most once
      s.in_unsat_list[x] = 1;
    }
  }
  s.assignment[v] = static_cast<std::uint8_t>(1 - old);
  if (s.flip_count[v] != UINT32_MAX)
    ++s.flip_count[v];
  s.age[v] = 0;
}

} // namespace zun::vorant
