// The working clauses laid out flat for a search, the same way on both paths: clauses as offsets
// into one array of literal codes, occurrence lists as offsets into one array of clause indices.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "satisfiability/vorant/huge_pages.hpp"
#include "satisfiability/vorant/numeric.hpp"
#include "satisfiability/vorant/search_formula.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

// Fills state.occ_begin ([0, 2n]) and state.occ (per code, the clauses holding it, ascending,
// then the padding) for clauses of num_literals literals in all. for_each_clause(visit) calls
// visit(c, codes) for every clause c in ascending order, codes its literal codes (a span, of
// fixed extent where the caller knows the width, so that the loops over a clause's codes have a
// fixed trip count).
template <class Index, class State, class ForEachClause>
void build_occurrence_lists(State& state, std::uint64_t n, std::uint64_t num_literals,
                            ForEachClause&& for_each_clause) {
  assign_on_huge_pages(state.occ_begin, 2 * n + 1, 0);
  Index* const begin = state.occ_begin.data();
  for_each_clause([begin](std::uint64_t, auto codes) {
    for (const LiteralCode code : codes)
      ++begin[code + 1]; // the length of list k counted at k + 1
  });
  // After the prefix sum occ_begin[k] is the start of list k; shifted up one code, occ_begin[k + 1]
  // serves as the fill cursor of list k and ends at its end, which is the start of list k + 1.
  // Clauses visited in ascending order keep every list ascending.
  for (std::uint64_t k = 1; k <= 2 * n; ++k)
    begin[k] += begin[k - 1];
  for (std::uint64_t k = 2 * n; k > 0; --k)
    begin[k] = begin[k - 1];
  resize_on_huge_pages(state.occ, num_literals + occurrence_padding);
  Index* const occ = state.occ.data();
  for_each_clause([begin, occ](std::uint64_t c, auto codes) {
    for (const LiteralCode code : codes)
      occ[begin[code + 1]++] = static_cast<Index>(c);
  });
}

// Fills state.clause_begin ([0, m]), state.literals (codes, clause after clause, literal order
// kept) and the occurrence lists.
// Each part of the working clauses is released as soon as it is consumed, so the peak is the pool,
// the slots and the flat literals alone: the clause starts and the lists come after them.
template <class Index, class State>
void lay_out_flat(State& state, WorkingClauses&& clauses, std::uint64_t num_variables) {
  const std::uint64_t m = clauses.size();
  const std::uint64_t n = num_variables;
  std::uint64_t num_literals = 0;
  for (const ClauseSlot& slot : clauses.slots)
    num_literals += slot.size;
  resize_on_huge_pages(state.literals, num_literals);
  std::uint64_t at = 0;
  for (std::uint64_t c = 0; c < m; ++c)
    for (const Literal lit : clauses.clause(c))
      state.literals[at++] = literal_code(lit);
  { const std::vector<Literal> released = std::move(clauses.literals); }

  resize_on_huge_pages(state.clause_begin, m + 1);
  at = 0;
  for (std::uint64_t c = 0; c < m; ++c) {
    state.clause_begin[c] = static_cast<Index>(at);
    at += clauses.slots[c].size;
  }
  state.clause_begin[m] = static_cast<Index>(at);
  { const WorkingClauses released = std::move(clauses); }

  build_occurrence_lists<Index>(state, n, num_literals, [&state, m](auto&& visit) {
    for (std::uint64_t c = 0; c < m; ++c)
      visit(c, std::span<const LiteralCode>(state.literals.data() + state.clause_begin[c],
                                            state.clause_begin[c + 1] - state.clause_begin[c]));
  });
}

} // namespace zun::vorant
