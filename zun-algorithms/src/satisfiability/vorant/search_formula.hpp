// The formula as both searches hold it once propagation has finished: the clauses (the host's
// read in place, or copied as literal codes), the occurrence lists by literal code, the values
// propagation forced, the assignment with each clause's true count, the ages and the path's
// generator. Each path's state adds what only its search keeps (dense/state.hpp,
// sparse/state.hpp). Index is the width of clause indices and offsets: 32 bits whenever the clause
// count and the literal count fit, else 64; the width changes no order and no result. Code is the
// type a literal code indexes the occurrence offsets by: 32-bit on the sparse path, 64-bit on the
// dense one, each what its search compiled to the fewest instructions with (the other width cost
// 1.7 % of the sparse search's instructions in the plug-in at 10^5 variables, 1.9 % of the
// dense one's). The fields keep the order the sparse state had: with in_place first, the sparse
// search compiled to 0.13 % more.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "satisfiability/vorant/in_place_clauses.hpp"
#include "satisfiability/vorant/random_source.hpp"
#include "satisfiability/vorant/search_common.hpp"

namespace zun::vorant {

// Entries after the last occurrence list, so that this many can be read from any list's start.
inline constexpr std::size_t occurrence_padding = 8;

template <class Index, class Code> struct SearchFormula {
  std::uint64_t num_variables = 0; // n
  FormulaStatistics statistics;    // of the formula below (wd 0 and L not a number when m is 0)

  // The clauses, in one of two forms; the search's rotation permutes a clause's literals, clause
  // order never changes.
  // Copied: the working clauses as literal codes, clause after clause. A path may lay them out in
  // fixed-width slots instead of by clause_begin (see DenseState).
  std::vector<Index> clause_begin;   // [0, m]: clause c is literals[clause_begin[c], [c + 1])
  std::vector<LiteralCode> literals; // every clause's literal codes

  // In place (in_place.literals set, Index 32-bit): the host's clauses where they lie, every one
  // of in_place.width literals but those kept aside; clause_begin and literals are then empty.
  InPlaceClauses in_place;

  // Occurrence lists, by literal code: occ[occ_begin[l], occ_begin[l + 1]) are the clauses
  // holding literal l, ascending (v's positive literal is code 2v, its negative one 2v + 1).
  std::vector<Index> occ_begin; // [0, 2n]
  std::vector<Index> occ;       // clause indices, then occurrence_padding zeros

  std::vector<std::uint8_t> fixed_true;  // [0, n): 1 when propagation forced the variable true
  std::vector<std::uint8_t> fixed_false; // [0, n): 1 when it forced it false

  std::vector<std::uint8_t> assignment; // [0, n): current truth value, 0 or 1
  std::vector<std::uint8_t> true_count; // [0, m): true literals of the clause, saturating at 255
                                        //   (the sparse path may keep them in its clause words)
  std::vector<std::uint16_t> age;       // [0, n): steps in a chosen clause since the last flip,
                                        //   saturating at 65535; created when the search starts
  RandomSource random;                  // the path's one generator, seeded from the challenge

  bool reads_in_place() const { return in_place.literals != nullptr; }
  std::span<const Index> occurrences(Code code) const {
    return {occ.data() + occ_begin[code],
            static_cast<std::size_t>(occ_begin[code + 1] - occ_begin[code])};
  }
  // How often v occurs: the clauses of its positive literal plus those of its negative one.
  std::uint64_t occurrence_total(std::uint64_t v) const {
    return occ_begin[2 * v + 2] - occ_begin[2 * v];
  }
  // S(v): the clauses v's literal currently makes true.
  std::span<const Index> true_occurrences(std::uint64_t v) const {
    return occurrences(static_cast<Code>(true_literal_code(v, assignment[v])));
  }
  bool literal_true(LiteralCode code) const { return code_true(assignment.data(), code); }
};

// Calls visit(c, codes) for every clause c of a search state in ascending order, codes its literal
// codes in an order the visit must not depend on (of fixed extent in place; see
// for_each_clause_in_place). The state's clause(c) reads its copied form.
template <class State, class Visit> void for_each_clause(const State& s, Visit&& visit) {
  if (s.reads_in_place())
    return for_each_clause_in_place(s.in_place, visit);
  for (std::uint64_t c = 0; c < s.num_clauses(); ++c)
    visit(c, s.clause(c));
}

} // namespace zun::vorant
