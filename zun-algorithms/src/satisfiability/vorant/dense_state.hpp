// The dense path's search state, laid out flat once propagation has finished: clauses as offsets
// into one array of variable indices, occurrence lists as offsets into one array of clause
// indices. Index is 32-bit whenever the clause count and the literal count fit, else 64-bit; the
// width changes no order and no result.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "satisfiability/vorant/random_source.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

// Occurrence lists are indexed by literal code: 2v for the positive literal of variable v,
// 2v + 1 for the negative one.
inline std::uint64_t positive_code(std::uint64_t v) { return 2 * v; }
inline std::uint64_t negative_code(std::uint64_t v) { return 2 * v + 1; }

template <class Index>
struct DenseState {
  std::uint64_t num_variables = 0;          // n
  std::vector<Index> clause_begin;          // [0, m]: clause c is clause_variables[begin[c], begin[c+1])
  std::vector<std::uint32_t> clause_variables; // variable (0-based) of every literal, clause order;
                                            // the search's rotation permutes within a clause
  std::vector<Index> occ_begin;             // [0, 2n]: list of code k is occ_clauses[begin[k], begin[k+1])
  std::vector<Index> occ_clauses;           // clause indices of every occurrence, ascending per list
  std::uint64_t num_literals = 0;           // sum of the clause lengths
  double working_density = 0.0;             // m / n (0 when m is 0)
  double mean_clause_length = 0.0;          // num_literals / m (not a number when m is 0)
  std::vector<std::uint8_t> assignment;     // [0, n): 0 or 1
  std::vector<std::uint8_t> true_count;     // [0, m): true literals of each clause, saturating at 255
  std::vector<Index> unsat_clauses;         // clauses with true_count 0; on the search's terms
                                            // it may hold stale entries and duplicates

  std::uint64_t num_clauses() const { return clause_begin.size() - 1; }

  std::span<std::uint32_t> clause(std::uint64_t c) {
    return {clause_variables.data() + clause_begin[c],
            static_cast<std::size_t>(clause_begin[c + 1] - clause_begin[c])};
  }
  std::span<const Index> occurrences(std::uint64_t code) const {
    return {occ_clauses.data() + occ_begin[code],
            static_cast<std::size_t>(occ_begin[code + 1] - occ_begin[code])};
  }
  std::span<const Index> pos_occ(std::uint64_t v) const { return occurrences(positive_code(v)); }
  std::span<const Index> neg_occ(std::uint64_t v) const { return occurrences(negative_code(v)); }
  // Length of pos_occ[v] plus length of neg_occ[v].
  std::uint64_t occ_count(std::uint64_t v) const { return occ_begin[2 * v + 2] - occ_begin[2 * v]; }
  // The code whose clauses v's literal currently makes true: pos_occ when v is true.
  std::uint64_t true_code(std::uint64_t v) const { return 2 * v + 1 - assignment[v]; }
};

// True when every clause index and every literal offset of the formula fits in 32 bits.
bool fits_32_bit_index(const WorkingClauses& clauses);

// Occurrence lists, statistics, the polarity-based first assignment (drawing from random in
// variable order), the saturating clause counts and the ascending unsatisfied list. The
// working clauses are left as they are; m may be 0.
template <class Index>
DenseState<Index> build_dense_state(const WorkingClauses& clauses, RandomSource& random,
                                    std::uint64_t num_variables);

extern template DenseState<std::uint32_t> build_dense_state(const WorkingClauses&, RandomSource&,
                                                            std::uint64_t);
extern template DenseState<std::uint64_t> build_dense_state(const WorkingClauses&, RandomSource&,
                                                            std::uint64_t);

} // namespace zun::vorant
