// Unit propagation to a fixpoint, pass by pass, with forced values taking effect at once.
#include <cassert>

#include "satisfiability/vorant/numeric.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

namespace {

enum class PassResult { Stable, Changed, EmptyClause };

// One pass over the list. Every clause is rewritten into its own storage (a kept clause is a
// subsequence of the original, so the write position never overtakes the read position) and the
// kept clauses are compacted to the front of the slot list, which is the replacement list.
PassResult propagation_pass(WorkingClauses& clauses, std::vector<std::uint8_t>& fixed_true,
                            std::vector<std::uint8_t>& fixed_false) {
  bool stable = true;
  std::size_t kept = 0;
  for (std::size_t c = 0; c < clauses.slots.size(); ++c) {
    const ClauseSlot slot = clauses.slots[c];
    if (slot.size == 0)
      return PassResult::EmptyClause;
    Literal* lits = clauses.literals.data() + slot.begin;
    std::uint64_t out = 0;
    bool satisfied = false;
    for (std::uint64_t j = 0; j < slot.size; ++j) {
      const Literal lit = lits[j];
      const std::size_t v = code_variable(literal_code(lit));
      // The flags that make the literal true, chosen without a branch on its sign.
      const std::uint8_t* makes_true = lit > 0 ? fixed_true.data() : fixed_false.data();
      if (makes_true[v]) {
        satisfied = true;
        break;
      }
      if (!fixed_true[v] && !fixed_false[v]) {
        assert(out <= j); // a kept clause is a subsequence: writes never pass the reads
        lits[out++] = lit;
      } else
        stable = false; // the literal is false under the forced values
    }
    if (satisfied) {
      stable = false;
      continue;
    }
    if (out == 0)
      return PassResult::EmptyClause;
    if (out == 1) {
      const Literal unit = lits[0];
      // The unit's variable was free when its literal was kept: no variable is forced both ways.
      assert(!fixed_true[code_variable(literal_code(unit))] &&
             !fixed_false[code_variable(literal_code(unit))]);
      if (unit > 0)
        fixed_true[static_cast<std::size_t>(unit) - 1] = 1;
      else
        fixed_false[static_cast<std::size_t>(-static_cast<std::int64_t>(unit)) - 1] = 1;
      stable = false;
      continue;
    }
    clauses.slots[kept++] = {slot.begin, out};
  }
  clauses.slots.resize(kept);
  return stable ? PassResult::Stable : PassResult::Changed;
}

} // namespace

PropagationOutcome propagate_units(WorkingClauses& clauses, std::vector<std::uint8_t>& fixed_true,
                                   std::vector<std::uint8_t>& fixed_false) {
  for (;;) {
    if (clauses.empty())
      return PropagationOutcome::NoClauseLeft;
    switch (propagation_pass(clauses, fixed_true, fixed_false)) {
    case PassResult::EmptyClause:
      return PropagationOutcome::EmptyClause;
    case PassResult::Stable:
      return PropagationOutcome::Simplified;
    case PassResult::Changed:
      break;
    }
  }
}

} // namespace zun::vorant
