// The host's clauses read in place. When every clause has the same short width and the host laid
// them out one after another, a search can read the host's own literals instead of keeping a
// copy: at 10^6 variables the copy and its clause starts are a third of the search's memory.
// Cleaning may still change a few clauses (a generated clause can repeat a variable), so the
// clauses it changes or moves are kept aside as exceptions, as long as propagation would then
// have nothing to do.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "satisfiability/vorant/mod.hpp"
#include "satisfiability/vorant/search_common.hpp"

namespace zun::vorant {

// The widest clause read in place: a clause's literal order is then one byte (two bits per
// position).
inline constexpr std::uint32_t in_place_width_limit = 4;

// Calls f with an in-place width (2 to in_place_width_limit) as a compile-time constant: the
// starts' passes, the recount and the dense search reach their width-specialised loops through
// this switch. The sparse search keeps a switch of its own (run_sparse_search): through this one
// its metered search compiled to about 0.15 % more instructions at 10^5 variables, so the two
// must list the same widths.
template <class F> decltype(auto) with_in_place_width(std::uint64_t width, F&& f) {
  switch (width) {
  case 2:
    return f(std::integral_constant<std::uint32_t, 2>{});
  case 3:
    return f(std::integral_constant<std::uint32_t, 3>{});
  default:
    assert(width == in_place_width_limit);
    return f(std::integral_constant<std::uint32_t, in_place_width_limit>{});
  }
}

// A clause of the cleaned list that is not the host's clause at its position as it stands.
struct ExceptionClause {
  std::uint64_t position;        // in the cleaned list
  std::vector<Literal> literals; // after cleaning, at least two
};

// The cleaned clause list: clause c is literals[c * width, (c + 1) * width) in the host's order,
// except where exceptions (ascending by position) say otherwise.
struct InPlaceLayout {
  const Literal* literals = nullptr;
  std::uint64_t count = 0; // m >= 1, after cleaning
  std::uint32_t width = 0; // 2 to in_place_width_limit
  std::vector<ExceptionClause> exceptions;
  std::uint64_t num_literals = 0; // of the cleaned list
};

// The challenge's clauses in place when every clause has the same width of at most
// in_place_width_limit, their literals are contiguous in clause order, 32-bit indices hold every
// clause and literal, and the list that cleaning leaves has a clause of at least two literals
// everywhere (propagation then changes nothing). Otherwise nothing. The challenge is valid.
std::optional<InPlaceLayout> in_place_layout_of(const ChallengeView& challenge);

// The same for clauses known to be laid out one after another, all of the given width: literals
// holds every clause's literals, clause after clause.
std::optional<InPlaceLayout> uniform_in_place_layout(std::span<const Literal> literals,
                                                     std::uint64_t width);

// Room for a clause's codes read in place, in their current order.
using ClauseBuffer = std::array<LiteralCode, in_place_width_limit>;

// A clause's order byte. An enumeration rather than a plain byte: a store through a character
// type may alias anything, so every rotation would make the step reload the state.
enum class ClauseOrder : std::uint8_t {};

// The order byte of a clause kept aside (no permutation of four positions has it).
inline constexpr ClauseOrder exception_order{0xff};

// The codes of a clause of width literals at `at` in the order the byte gives: position i holds
// the host's literal (order >> 2i) & 3.
inline void read_in_order(const Literal* at, std::uint32_t order, std::uint32_t width,
                          LiteralCode* codes) {
  for (std::uint32_t i = 0; i < width; ++i)
    codes[i] = literal_code(at[(order >> (2 * i)) & 3]);
}

// The order byte of a clause of the given width before any rotation: position i holds the host's
// literal i.
inline ClauseOrder first_clause_order(std::uint32_t width) {
  std::uint32_t order = 0;
  for (std::uint32_t i = 0; i < width; ++i)
    order |= i << (2 * i);
  return static_cast<ClauseOrder>(order);
}

// The in-place layout as a search reads it: the host's literals where they lie and each
// clause's current order in a byte (position i holds the host's literal (order[c] >> 2i) & 3 of
// the clause), so a search that permutes a clause's literals keeps no copy of them. The clauses
// cleaning changed or moved have the order exception_order and their codes aside, flat.
struct InPlaceClauses {
  const Literal* literals = nullptr; // clause c is literals[c * width, (c + 1) * width)
  std::uint32_t width = 0;
  std::vector<ClauseOrder> order;              // [0, m)
  std::vector<std::uint32_t> exception_clause; // ascending
  std::vector<std::uint32_t> exception_begin;  // clause exception_clause[k] is exception_codes
  std::vector<LiteralCode> exception_codes;    //   [exception_begin[k], exception_begin[k + 1])
  bool widths_differ = false;                  // some exception is shorter than width

  std::size_t count() const { return order.size(); }
  std::size_t clause_size(std::size_t c) const {
    return order[c] == exception_order ? exception(c).size() : width;
  }
  // A clause kept aside.
  std::span<LiteralCode> exception(std::size_t c) {
    const std::size_t k = exception_slot(c);
    return {exception_codes.data() + exception_begin[k],
            static_cast<std::size_t>(exception_begin[k + 1] - exception_begin[k])};
  }
  std::span<const LiteralCode> exception(std::size_t c) const {
    return const_cast<InPlaceClauses*>(this)->exception(c);
  }
  std::size_t exception_slot(std::size_t c) const {
    const auto at = std::lower_bound(exception_clause.begin(), exception_clause.end(), c);
    assert(at != exception_clause.end() && *at == c);
    return static_cast<std::size_t>(at - exception_clause.begin());
  }
  // Clause c's codes in their current order (in buffer unless kept aside).
  std::span<const LiteralCode> read(std::size_t c, ClauseBuffer& buffer) const {
    if (order[c] == exception_order) [[unlikely]]
      return exception(c);
    read_in_order(literals + c * width, static_cast<std::uint32_t>(order[c]), width, buffer.data());
    return {buffer.data(), width};
  }
  // The search's rotation on clause c, every clause of Width literals but those kept aside:
  // positions 0 and r mod Width exchange what they hold, as rotate_clause does on a copied
  // clause, and the codes are read into buffer in the order that results.
  template <std::uint32_t Width>
  [[gnu::always_inline]] std::span<LiteralCode> rotate(std::size_t c, std::uint64_t r,
                                                       ClauseBuffer& buffer) {
    static_assert(Width >= 2 && Width <= in_place_width_limit);
    if (order[c] == exception_order) [[unlikely]] {
      const std::span<LiteralCode> clause = exception(c);
      rotate_clause(clause, r);
      return clause;
    }
    auto o = static_cast<std::uint32_t>(order[c]);
    const auto shift = static_cast<std::uint32_t>(2 * (r % Width));
    const std::uint32_t first = o & 3;
    const std::uint32_t other = (o >> shift) & 3;
    o = (o & ~(3u | 3u << shift)) | other | first << shift;
    order[c] = static_cast<ClauseOrder>(o);
    read_in_order(literals + c * Width, o, Width, buffer.data());
    return {buffer.data(), Width};
  }
};

// The step's rotation of clause c by the word r in a search state of either form: in place when
// Width (the clauses' width there) is not 0, else on the state's own copy of the clause.
template <std::uint32_t Width, class State>
[[gnu::always_inline]] inline std::span<LiteralCode>
rotate_chosen_clause(State& state, std::size_t c, std::uint64_t r, ClauseBuffer& buffer) {
  if constexpr (Width != 0) {
    return state.in_place.template rotate<Width>(c, r, buffer);
  } else {
    const std::span<LiteralCode> clause = state.clause(c);
    rotate_clause(clause, r);
    return clause;
  }
}

// The in-place layout ready to be read: every clause in its host order, those kept
// aside as codes.
InPlaceClauses place_clauses(const InPlaceLayout& clauses);

// Calls visit(c, codes) for every clause c in ascending order, codes its literal codes in an
// order the visit must not depend on (the host's, not the search's rotation, so no order byte is
// read: the visits are the starts' passes, which need only which literals a clause holds). The
// host's clauses come in the stretches between those kept aside, with codes of fixed extent
// Width, so the loops over a clause's codes, and the stretches themselves, have one shape and a
// fixed trip count.
template <std::uint32_t Width, class Visit>
void for_each_clause_in_place(const InPlaceClauses& clauses, Visit&& visit) {
  const std::uint64_t m = clauses.count();
  const std::size_t aside = clauses.exception_clause.size();
  std::uint64_t c = 0;
  for (std::size_t k = 0; k <= aside; ++k) {
    const std::uint64_t stretch_end = k < aside ? clauses.exception_clause[k] : m;
    for (; c < stretch_end; ++c) {
      const Literal* const at = clauses.literals + c * Width;
      std::array<LiteralCode, Width> codes;
      for (std::uint32_t i = 0; i < Width; ++i)
        codes[i] = literal_code(at[i]);
      visit(c, std::span<const LiteralCode, Width>(codes));
    }
    if (k < aside) {
      visit(c, std::span<const LiteralCode>(
                   clauses.exception_codes.data() + clauses.exception_begin[k],
                   clauses.exception_begin[k + 1] - clauses.exception_begin[k]));
      ++c;
    }
  }
}

// The same for clauses of any width the in-place form holds.
template <class Visit> void for_each_clause_in_place(const InPlaceClauses& clauses, Visit&& visit) {
  with_in_place_width(clauses.width,
                      [&](auto width) { for_each_clause_in_place<width>(clauses, visit); });
}

} // namespace zun::vorant
