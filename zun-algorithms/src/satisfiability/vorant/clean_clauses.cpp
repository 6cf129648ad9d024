// Clause cleaning: repeated literals and tautologies go, in an order later phases depend on.
#include <algorithm>
#include <cassert>

#include "satisfiability/vorant/numeric.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

namespace {

// Membership of the literals kept so far in the clause under examination: one byte per literal
// (+v at 2(v - 1), -v at 2(v - 1) + 1). Only probed and set, and cleared again literal by literal
// when the clause is done, so the whole pass costs one allocation.
struct SeenLiterals {
  std::vector<std::uint8_t> marks;

  static std::size_t slot(Literal lit) { return literal_code(lit); }
  bool contains(Literal lit) const { return marks[slot(lit)] != 0; }
  void insert(Literal lit) { marks[slot(lit)] = 1; }
  void clear(std::span<const Literal> kept) {
    for (const Literal lit : kept)
      marks[slot(lit)] = 0;
  }
};

enum class Examined { Kept, Removed };

// Cleans the clause at position i in place. A tautology is swap-removed from the list, so the
// caller examines the clause that moved into position i (if any) afresh.
Examined examine_clause(WorkingClauses& clauses, std::size_t i, SeenLiterals& seen) {
  ClauseSlot& slot = clauses.slots[i];
  if (slot.size < 2)
    return Examined::Kept; // empty and one-literal clauses are left as they are
  Literal* lits = clauses.literals.data() + slot.begin;
  std::uint64_t j = 0;
  while (j < slot.size) {
    const Literal lit = lits[j];
    // Negation before repetition, against the literals kept so far.
    if (seen.contains(-lit)) {
      seen.clear({lits, static_cast<std::size_t>(j)});
      clauses.slots[i] = clauses.slots.back();
      clauses.slots.pop_back();
      return Examined::Removed;
    }
    if (seen.contains(lit)) {
      lits[j] = lits[slot.size - 1]; // the moved literal is examined next
      --slot.size;
      continue;
    }
    seen.insert(lit);
    ++j;
  }
  seen.clear({lits, static_cast<std::size_t>(slot.size)});
  return Examined::Kept;
}

} // namespace

void clean_clauses(WorkingClauses& clauses, std::uint64_t num_variables) {
  SeenLiterals seen{std::vector<std::uint8_t>(2 * num_variables, 0)};
  std::size_t i = clauses.size();
  while (i > 0) {
    --i;
    // A clause swapped into position i came from higher up and is clean already; it is examined
    // again all the same, and a tautology at the last position leaves nothing to re-examine.
    while (examine_clause(clauses, i, seen) == Examined::Removed && i < clauses.size()) {
    }
  }
  // Every mark set for a clause was cleared when the clause was done.
  assert(std::find(seen.marks.begin(), seen.marks.end(), 1) == seen.marks.end());
}

} // namespace zun::vorant
