// The dense path's search state: the shared formula (search_formula.hpp), whose copied clauses
// may also sit in fixed-width slots, and the lazy unsatisfied list.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "satisfiability/vorant/search_formula.hpp"

namespace zun::vorant {

// Pads a short clause in a fixed-width slot. It is the code of literal -2^31, which no valid
// challenge holds.
inline constexpr LiteralCode dense_no_literal = UINT32_MAX;

template <class Index> struct DenseState : SearchFormula<Index, std::uint64_t> {
  std::uint64_t clause_count = 0; // m
  // The copied clauses, when not read in place: slot_width > 0 says clause c is
  // literals[c * width, (c + 1) * width), the unused tail filled with dense_no_literal, and
  // clause_begin empty; 0 says clause c is literals[clause_begin[c], clause_begin[c + 1]).
  std::uint64_t slot_width = 0;
  std::vector<Index> unsat_clauses; // clauses whose count fell to 0: ascending after set-up;
                                    // the search lists without a membership test, so stale
                                    // entries and duplicates follow, beyond m if need be

  std::uint64_t num_clauses() const { return clause_count; }

  // The copied forms: where clause c's literals start in literals, and how many there are.
  std::pair<std::uint64_t, std::size_t> clause_extent(std::uint64_t c) const {
    assert(!this->reads_in_place());
    if (slot_width != 0) {
      const LiteralCode* slot = this->literals.data() + c * slot_width;
      std::size_t size = slot_width;
      while (size > 0 && slot[size - 1] == dense_no_literal)
        --size;
      return {c * slot_width, size};
    }
    const std::vector<Index>& begin = this->clause_begin;
    return {begin[c], static_cast<std::size_t>(begin[c + 1] - begin[c])};
  }
  // Where clause c's literals start, without finding its length.
  const LiteralCode* clause_start(std::uint64_t c) const {
    return this->literals.data() + (slot_width != 0 ? c * slot_width : this->clause_begin[c]);
  }
  std::span<LiteralCode> clause(std::uint64_t c) {
    const auto [at, size] = clause_extent(c);
    return {this->literals.data() + at, size};
  }
  std::span<const LiteralCode> clause(std::uint64_t c) const {
    const auto [at, size] = clause_extent(c);
    return {this->literals.data() + at, size};
  }
  std::span<const Index> pos_occ(std::uint64_t v) const { return this->occurrences(2 * v); }
  std::span<const Index> neg_occ(std::uint64_t v) const { return this->occurrences(2 * v + 1); }
  // Where S(v) starts, for requesting it early: both starts are read and the value picks one by
  // a mask, so their miss does not wait for the value's (an index or a select on the value would
  // make it).
  const Index* true_occurrences_start(std::uint64_t v) const {
    const Index pos_begin = this->occ_begin[2 * v], neg_begin = this->occ_begin[2 * v + 1];
    const Index when_true = static_cast<Index>(0) - static_cast<Index>(this->assignment[v]);
    return this->occ.data() + (neg_begin ^ ((pos_begin ^ neg_begin) & when_true));
  }
};

} // namespace zun::vorant
