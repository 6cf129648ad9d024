// A path's own copy of the formula, as the cleaning and the unit propagation reshape it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

// Where one clause lives in the literal pool.
struct ClauseSlot {
  std::uint64_t begin; // index of the first literal in WorkingClauses::literals
  std::uint64_t size;  // number of literals
};

// The working clause list: clause order and literal order are part of the solver's behaviour.
// Removing a clause or a literal never moves the others' literals in the pool, so cleaning and
// propagation work in place.
struct WorkingClauses {
  std::vector<Literal> literals; // pool; every clause is a contiguous run in it
  std::vector<ClauseSlot> slots; // the clauses, in list order

  std::size_t size() const { return slots.size(); }
  bool empty() const { return slots.empty(); }
  std::span<Literal> clause(std::size_t c) {
    return {literals.data() + slots[c].begin, static_cast<std::size_t>(slots[c].size)};
  }
  std::span<const Literal> clause(std::size_t c) const {
    return {literals.data() + slots[c].begin, static_cast<std::size_t>(slots[c].size)};
  }
};

// Every clause and literal of the challenge, in the same order.
WorkingClauses copy_clauses(const ChallengeView& challenge);

// Removes repeated literals inside clauses and every tautological clause, by swap-removal from
// the last clause to the first. Draws nothing.
void clean_clauses(WorkingClauses& clauses, std::uint64_t num_variables);

enum class PropagationOutcome { Simplified, NoClauseLeft, EmptyClause };

// Unit propagation to a fixpoint: one-literal clauses fix their variable (flags take effect at
// once for the clauses that follow), satisfied clauses go, false literals are dropped.
// fixed_true / fixed_false hold one byte per variable and are all 0 on entry. Draws nothing.
PropagationOutcome propagate_units(WorkingClauses& clauses, std::vector<std::uint8_t>& fixed_true,
                                   std::vector<std::uint8_t>& fixed_false);

// A path's own formula once simplified, with the values propagation forced.
struct SimplifiedFormula {
  WorkingClauses clauses;
  std::vector<std::uint8_t> fixed_true;  // [0, n): 1 when propagation forced the variable true
  std::vector<std::uint8_t> fixed_false; // [0, n): 1 when it forced it false
  PropagationOutcome outcome = PropagationOutcome::Simplified;
};

// The simplification both paths begin with: copy, clean, propagate.
SimplifiedFormula simplify_formula(const ChallengeView& challenge);

// True when every clause index and every literal offset of the clauses fits in 32 bits: the
// searches then use 32-bit indices, which changes no order and no result.
bool fits_32_bit_index(const WorkingClauses& clauses);

} // namespace zun::vorant
