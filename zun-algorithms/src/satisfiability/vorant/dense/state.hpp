// The dense path's search state, laid out flat once propagation has finished: clauses as offsets
// into one array of literal codes (or the host's clauses read in place), occurrence lists as
// offsets into one array of clause indices. Index is 32-bit whenever the clause count and the
// literal count fit, else 64-bit; the width changes no order and no result.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "satisfiability/vorant/in_place_clauses.hpp"
#include "satisfiability/vorant/random_source.hpp"
#include "satisfiability/vorant/search_common.hpp"

namespace zun::vorant {

// Pads a short clause in a fixed-width slot. It is the code of literal -2^31, which no valid
// challenge holds.
inline constexpr LiteralCode dense_no_literal = UINT32_MAX;

template <class Index> struct DenseState {
  std::uint64_t num_variables = 0; // n
  std::uint64_t clause_count = 0;  // m
  // The clauses, in one of three forms; the search's rotation permutes a clause's literals.
  // In place (in_place.literals set, Index 32-bit): the host's clauses where they lie, the
  // copied forms' fields below empty and slot_width 0.
  InPlaceClauses in_place;
  // Copied, as literal codes in clause order:
  std::uint64_t slot_width = 0;          // > 0: clause c is literals[c * width, (c + 1) * width),
                                         //   the unused tail filled with dense_no_literal;
                                         // 0: clause c is literals[begin[c], begin[c + 1])
  std::vector<Index> clause_begin;       // [0, m] when slot_width is 0, else empty
  std::vector<LiteralCode> literals;     // every clause's literal codes
  std::vector<Index> occ_begin;          // [0, 2n]: list of code k is occ[begin[k], begin[k + 1]);
                                         // pos_occ[v] is code 2v, neg_occ[v] code 2v + 1
  std::vector<Index> occ;                // clause indices, ascending within each list
  FormulaStatistics statistics;          // of the formula above (wd 0 and L not a number when
                                         //   m is 0)
  std::vector<std::uint8_t> fixed_true;  // [0, n): 1 when propagation forced the variable true
  std::vector<std::uint8_t> fixed_false; // [0, n): 1 when it forced it false
  std::vector<std::uint8_t> assignment;  // [0, n): 0 or 1
  std::vector<std::uint8_t> true_count;  // [0, m): true literals of each clause, saturating at 255
  std::vector<Index> unsat_clauses;      // clauses whose count fell to 0: ascending after set-up;
                                         // the search lists without a membership test, so stale
                                         // entries and duplicates follow, beyond m if need be
  std::vector<std::uint16_t> age;        // [0, n): steps in a chosen clause since the last flip,
                                         //   saturating at 65535; created when the search starts
  RandomSource random;                   // the path's one generator, seeded from the challenge

  std::uint64_t num_clauses() const { return clause_count; }
  bool reads_in_place() const { return in_place.literals != nullptr; }

  // The copied forms: where clause c's literals start in literals, and how many there are.
  std::pair<std::uint64_t, std::size_t> clause_extent(std::uint64_t c) const {
    assert(!reads_in_place());
    if (slot_width != 0) {
      const LiteralCode* slot = literals.data() + c * slot_width;
      std::size_t size = slot_width;
      while (size > 0 && slot[size - 1] == dense_no_literal)
        --size;
      return {c * slot_width, size};
    }
    return {clause_begin[c], static_cast<std::size_t>(clause_begin[c + 1] - clause_begin[c])};
  }
  // Where clause c's literals start, without finding its length.
  const LiteralCode* clause_start(std::uint64_t c) const {
    return literals.data() + (slot_width != 0 ? c * slot_width : clause_begin[c]);
  }
  std::span<LiteralCode> clause(std::uint64_t c) {
    const auto [at, size] = clause_extent(c);
    return {literals.data() + at, size};
  }
  std::span<const LiteralCode> clause(std::uint64_t c) const {
    const auto [at, size] = clause_extent(c);
    return {literals.data() + at, size};
  }
  std::span<const Index> occurrences(std::uint64_t code) const {
    return {occ.data() + occ_begin[code],
            static_cast<std::size_t>(occ_begin[code + 1] - occ_begin[code])};
  }
  std::span<const Index> pos_occ(std::uint64_t v) const { return occurrences(2 * v); }
  std::span<const Index> neg_occ(std::uint64_t v) const { return occurrences(2 * v + 1); }
  // Length of pos_occ[v] plus length of neg_occ[v].
  std::uint64_t occurrence_total(std::uint64_t v) const {
    return occ_begin[2 * v + 2] - occ_begin[2 * v];
  }
  // S(v): the clauses v's literal currently makes true, pos_occ when v is true.
  std::span<const Index> true_occurrences(std::uint64_t v) const {
    return occurrences(true_literal_code(v, assignment[v]));
  }
  // Where S(v) starts, for requesting it early: both starts are read and the value picks one by
  // a mask, so their miss does not wait for the value's (an index or a select on the value would
  // make it).
  const Index* true_occurrences_start(std::uint64_t v) const {
    const Index pos_begin = occ_begin[2 * v], neg_begin = occ_begin[2 * v + 1];
    const Index when_true = static_cast<Index>(0) - static_cast<Index>(assignment[v]);
    return occ.data() + (neg_begin ^ ((pos_begin ^ neg_begin) & when_true));
  }
  bool literal_true(LiteralCode code) const { return code_true(assignment.data(), code); }
};

} // namespace zun::vorant
