#include "satisfiability/vorant/in_place_clauses.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "satisfiability/vorant/huge_pages.hpp"

namespace zun::vorant {

namespace {

enum class Cleaned { Unchanged, Changed, Tautology };

// The cleaning of one clause exactly as clean_clauses does it, on a copy: against the literals
// kept so far, a negation makes a tautology and a repetition is replaced by the clause's last
// literal, which is examined next.
Cleaned clean_copy(std::vector<Literal>& literals) {
  bool changed = false;
  std::size_t j = 0;
  while (j < literals.size()) {
    const Literal lit = literals[j];
    const auto kept = literals.begin() + static_cast<std::ptrdiff_t>(j);
    if (std::find(literals.begin(), kept, -lit) != kept)
      return Cleaned::Tautology;
    if (std::find(literals.begin(), kept, lit) != kept) {
      literals[j] = literals.back();
      literals.pop_back();
      changed = true;
      continue;
    }
    ++j;
  }
  return changed ? Cleaned::Changed : Cleaned::Unchanged;
}

// Whether some variable occurs twice among a clause's Width literals: only such a clause can
// change under cleaning. Unrolled for the width, so the scan over the clauses has no inner loop.
template <std::uint64_t Width> bool repeats_a_variable(const Literal* literals) {
  bool repeats = false;
  for (std::uint64_t i = 1; i < Width; ++i)
    for (std::uint64_t j = 0; j < i; ++j)
      repeats |= (literals[i] == literals[j]) | (literals[i] == -literals[j]);
  return repeats;
}

// The positions of the clauses that repeat a variable, from the last to the first.
template <std::uint64_t Width>
std::vector<std::uint64_t> repeating_clauses(const Literal* literals, std::uint64_t m) {
  std::vector<std::uint64_t> found;
  for (std::uint64_t c = m; c-- > 0;)
    if (repeats_a_variable<Width>(literals + c * Width)) [[unlikely]]
      found.push_back(c);
  return found;
}

std::vector<std::uint64_t> repeating_clauses(const Literal* literals, std::uint64_t m,
                                             std::uint64_t width) {
  return with_in_place_width(width, [&](auto w) { return repeating_clauses<w>(literals, m); });
}

} // namespace

std::optional<InPlaceLayout> in_place_layout_of(const ChallengeView& challenge) {
  const auto clauses = challenge.clauses;
  if (clauses.empty())
    return std::nullopt;
  const std::uint64_t width = clauses[0].size;
  const std::uint64_t m = clauses.size();
  if (width < 2 || width > in_place_width_limit)
    return std::nullopt;
  // Addresses compared as integers: a pointer may only be formed inside the host's array.
  const auto base = reinterpret_cast<std::uintptr_t>(clauses[0].literals);
  for (std::uint64_t c = 0; c < m; ++c)
    if (clauses[c].size != width ||
        reinterpret_cast<std::uintptr_t>(clauses[c].literals) != base + c * width * sizeof(Literal))
      return std::nullopt;
  return uniform_in_place_layout({clauses[0].literals, m * width}, width);
}

std::optional<InPlaceLayout> uniform_in_place_layout(std::span<const Literal> literals,
                                                     std::uint64_t width) {
  if (literals.empty() || width < 2 || width > in_place_width_limit)
    return std::nullopt;
  const std::uint64_t m = literals.size() / width;
  if (m >= std::numeric_limits<std::uint32_t>::max() / width)
    return std::nullopt;
  const Literal* const clause_0 = literals.data();
  const auto clause = [clause_0, width](std::uint64_t c) { return clause_0 + c * width; };

  // clean_clauses from the last clause to the first, with the positions whose clause it changed
  // or moved held aside: a tautology is swap-removed, and the clause moved into its place is
  // clean already, so examining it again changes nothing. Only a clause that repeats a variable
  // can change, and the list shrinks only when one does, so those are all it has to visit.
  std::map<std::uint64_t, std::vector<Literal>> changed;
  std::uint64_t size = m;
  std::vector<Literal> copy;
  for (const std::uint64_t i : repeating_clauses(clause_0, m, width)) {
    copy.assign(clause(i), clause(i) + width);
    const Cleaned cleaned = clean_copy(copy);
    if (cleaned == Cleaned::Changed) {
      changed[i] = copy;
    } else if (cleaned == Cleaned::Tautology) {
      const std::uint64_t last = --size;
      if (i < last) {
        const auto moved = changed.find(last);
        if (moved != changed.end()) {
          changed[i] = std::move(moved->second);
          changed.erase(moved);
        } else {
          changed[i].assign(clause(last), clause(last) + width);
        }
      }
    }
  }
  if (size == 0)
    return std::nullopt;
  InPlaceLayout layout{clause_0, size, static_cast<std::uint32_t>(width), {}, size * width};
  for (auto& [position, kept] : changed) {
    if (kept.size() < 2) // a unit: propagation would rewrite the list
      return std::nullopt;
    layout.num_literals -= width - kept.size();
    layout.exceptions.push_back({position, std::move(kept)});
  }
  return layout;
}

InPlaceClauses place_clauses(const InPlaceLayout& clauses) {
  InPlaceClauses placed{.literals = clauses.literals, .width = clauses.width};
  assign_on_huge_pages(placed.order, clauses.count, first_clause_order(clauses.width));
  placed.exception_begin.push_back(0);
  for (const ExceptionClause& exception : clauses.exceptions) {
    placed.order[exception.position] = exception_order;
    placed.exception_clause.push_back(static_cast<std::uint32_t>(exception.position));
    for (const Literal lit : exception.literals)
      placed.exception_codes.push_back(literal_code(lit));
    placed.exception_begin.push_back(static_cast<std::uint32_t>(placed.exception_codes.size()));
    placed.widths_differ |= exception.literals.size() != clauses.width;
  }
  return placed;
}

} // namespace zun::vorant
