// The host's clauses read in place. When every clause has the same short width and the host laid
// them out one after another, a search can read the host's own literals instead of keeping a
// copy: at 10^6 variables the copy and its clause starts are a third of the search's memory.
// Cleaning may still change a few clauses (a generated clause can repeat a variable), so the
// clauses it changes or moves are kept aside as exceptions, as long as propagation would then
// have nothing to do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

// The widest clause read in place: a clause's literal order is then one byte (two bits per
// position).
inline constexpr std::uint32_t borrowed_width_limit = 4;

// A clause of the cleaned list that is not the host's clause at its position as it stands.
struct ExceptionClause {
  std::uint64_t position;        // in the cleaned list
  std::vector<Literal> literals; // after cleaning, at least two
};

// The cleaned clause list: clause c is literals[c * width, (c + 1) * width) in the host's order,
// except where exceptions (ascending by position) say otherwise.
struct BorrowedClauses {
  const Literal* literals = nullptr;
  std::uint64_t count = 0; // m >= 1, after cleaning
  std::uint32_t width = 0; // 2 to borrowed_width_limit
  std::vector<ExceptionClause> exceptions;
  std::uint64_t num_literals = 0; // of the cleaned list
};

// The challenge's clauses in place when every clause has the same width of at most
// borrowed_width_limit, their literals are contiguous in clause order, 32-bit indices hold every
// clause and literal, and the list that cleaning leaves has a clause of at least two literals
// everywhere (propagation then changes nothing). Otherwise nothing. The challenge is valid.
std::optional<BorrowedClauses> borrow_clauses(const ChallengeView& challenge);

// The same for clauses known to be laid out one after another, all of the given width: literals
// holds every clause's literals, clause after clause.
std::optional<BorrowedClauses> borrow_uniform_clauses(std::span<const Literal> literals,
                                                      std::uint64_t width);

} // namespace zun::vorant
