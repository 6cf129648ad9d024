// The sparse path's state once propagation is done: the shared formula, the search's per-clause
// and per-variable counters, and the flip that keeps them all exact.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "satisfiability/vorant/huge_pages.hpp"
#include "satisfiability/vorant/search_formula.hpp"
#include "satisfiability/vorant/untouched_storage.hpp"

namespace zun::vorant {

// One hot-flip candidate of the perturbation.
struct HotCandidate {
  std::uint64_t variable; // 0-based
  std::uint64_t priority; // squared sampled weight, scaled down by the variable's flip count
};

// The lazy list of unsatisfied clauses: every clause is listed at most once, so m entries are
// all it can hold, and it is allocated once with one slot more, which lets a flip write each
// candidate entry unconditionally and only advance the count when the clause is really added.
template <class Index> struct UnsatList {
  using value_type = Index;
  using iterator = Index*;
  using const_iterator = const Index*;

  // [0, m]: entries [0, count), then room for one speculative write; never written beyond the
  // longest the list has been, so only that part of it is ever resident.
  UntouchedVector<Index> slots;
  std::size_t count = 0;

  void reset(std::size_t num_clauses) {
    slots.clear();
    resize_on_huge_pages(slots, num_clauses + 1);
    count = 0;
  }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Index* data() { return slots.data(); }
  Index& operator[](std::size_t i) { return slots[i]; }
  Index operator[](std::size_t i) const { return slots[i]; }
  Index front() const { return slots[0]; }
  Index* begin() { return slots.data(); }
  Index* end() { return slots.data() + count; }
  const Index* begin() const { return slots.data(); }
  const Index* end() const { return slots.data() + count; }
  void push_back(Index x) {
    assert(count < slots.size() - 1); // a clause is listed at most once: m entries at most
    slots[count++] = x;
  }
  bool operator==(const std::vector<Index>& entries) const {
    return std::equal(begin(), end(), entries.begin(), entries.end());
  }
};

// The fields of a packed clause word.
inline constexpr std::uint32_t clause_count_mask = 0x7f;
inline constexpr std::uint32_t clause_listed_bit = 0x80;
inline constexpr std::size_t packed_clause_limit = 127;

// The fields of a break-cache word: the break count below, the occurrence total above. A break
// count never exceeds the total, so the low field never carries into the high one, and every
// update of the count is a plain addition to the word.
inline constexpr std::uint32_t break_mask = 0xffff;
inline constexpr unsigned occurrence_shift = 16;
inline constexpr std::uint64_t packed_occurrence_limit = std::uint64_t{1} << 16;

// The sparse path's search state: the shared formula (search_formula.hpp) and what only this
// search keeps, the list membership, the flip counts, the break cache and the perturbation's
// scratch. The 32-bit Index halves the occurrence lists and keeps more of them in cache.
template <class Index> struct SparseState : SearchFormula<Index, LiteralCode> {
  std::uint64_t longest_clause = 0; // in either form

  UnsatList<Index> unsat_clauses;          // lazy list of clauses that fell to 0 (may hold stale
                                           //   ones)
  std::vector<std::uint8_t> in_unsat_list; // [0, m): 1 exactly while the clause is listed (in the
                                           // clause words instead when cached_breaks holds)

  std::vector<std::uint32_t> flip_count; // [0, n): flips of the variable, saturating at 2^32 - 1;
                                         //   empty (and not kept) unless hot perturbations,
                                         //   its only reader, can run

  // Break counts kept up to date by every flip, so the variable choice reads one word per
  // variable instead of walking its occurrence list. They equal the counted definition (clauses
  // whose true_count is 1 among those the variable makes true) only while true_count is exact,
  // that is while no count saturates. The packed clause words hold a count up to 127 and
  // variables below 2^24; when no clause is longer than 127 literals and n is below 2^24
  // (cached_breaks), each clause's count, its list membership and the XOR of its true variables
  // share one word, so a flip touches one cache line per clause and adds to the list without a
  // branch; true_count and in_unsat_list are then released. Each variable's break count shares
  // a word with its occurrence total, which the greedy score reads beside it, so that needs no
  // occurrence offsets (and their miss); the cache is used only where every total fits in its
  // 16 bits. Otherwise the search counts over the lists. The clauses read in place always use
  // the cache.
  bool cached_breaks = false;
  std::vector<std::uint32_t>
      clause_word; // [0, m): XOR of true variables << 8 | listed << 7 | count
  std::vector<std::uint32_t> break_count;  // [0, n]: occurrence total << 16 | clauses whose only
                                           // true literal is the variable's; slot n takes the
                                           // updates that do not apply
  std::vector<std::uint8_t> clause_length; // [0, m): literals of the clause, when cached_breaks:
                                           //   the clause choice compares lengths of drawn
                                           //   clauses, and one byte each keeps far more of them
                                           //   in cache than a pair of offsets

  std::vector<std::uint32_t> hot_score; // [0, n): scratch of the hot perturbation, all 0 between
                                        //   hot flips
  std::vector<HotCandidate> hot_candidates; // scratch of the hot perturbation, room for every
                                            //   variable of the sampled clauses

  std::size_t num_clauses() const {
    return this->reads_in_place() ? this->in_place.count() : this->clause_begin.size() - 1;
  }
  std::size_t clause_size(std::size_t c) const {
    return this->reads_in_place() ? this->in_place.clause_size(c)
                                  : this->clause_begin[c + 1] - this->clause_begin[c];
  }
  // Clause c's codes in their current order, in either form (in buffer when in place).
  std::span<const LiteralCode> read_clause(std::size_t c, ClauseBuffer& buffer) const {
    return this->reads_in_place() ? this->in_place.read(c, buffer) : clause(c);
  }
  // The copied form's clause c.
  std::span<LiteralCode> clause(std::size_t c) {
    return {this->literals.data() + this->clause_begin[c], clause_size(c)};
  }
  std::span<const LiteralCode> clause(std::size_t c) const {
    return {this->literals.data() + this->clause_begin[c], clause_size(c)};
  }
  // The cached break count of v and its occurrence total, from the one word (cached_breaks).
  std::uint32_t cached_break_count(std::size_t v) const { return break_count[v] & break_mask; }
  std::uint32_t cached_occurrence_total(std::size_t v) const {
    return break_count[v] >> occurrence_shift;
  }
  // true_count of clause c in whichever form the state keeps it.
  std::uint8_t true_literals(std::size_t c) const {
    return cached_breaks ? static_cast<std::uint8_t>(clause_word[c] & clause_count_mask)
                         : this->true_count[c];
  }
  // Whether clause c is in unsat_clauses, in whichever form the state keeps it.
  bool listed(std::size_t c) const {
    return cached_breaks ? (clause_word[c] & clause_listed_bit) != 0 : in_unsat_list[c] != 0;
  }
  void set_listed(std::size_t c, bool on) {
    if (cached_breaks)
      clause_word[c] = (clause_word[c] & ~clause_listed_bit) | (on ? clause_listed_bit : 0);
    else
      in_unsat_list[c] = on;
  }
};

inline constexpr std::uint64_t packed_variable_limit = std::uint64_t{1} << 24;

// Flips variable v and keeps the clause counts, unsat_clauses, in_unsat_list, flip_count (when
// kept), age and, with Cached, the break-count cache exact. Clauses that lose their last true
// literal are appended to unsat_clauses in the order of v's occurrence list.
//
// RequestLosses (with Cached) first requests the words of the first occurrence_padding clauses
// that lose the literal, whatever the list's length, so with no loop (entries past the list are
// other lists' or the padding, requested for nothing). The gains' loop comes first and its loads
// start at once; the losses' loop comes after it, and its loads would otherwise wait until the
// gains' updates have left room for them. At 10^6 variables, before the clause choice requested
// its pick's literals, this with the next step's request (prefetch_next_candidate) gained 17 %
// where each alone gained 3 % and 6 % (bench/README.md has the figures since).
//
// The arrays are read through local pointers: a byte store may alias anything, so through the
// vectors every count store would force the other arrays' addresses to be reloaded.
template <bool Cached, bool RequestLosses = false, class Index>
[[gnu::always_inline]] inline void sparse_flip(SparseState<Index>& s, std::size_t v) {
  const std::uint8_t old = s.assignment[v];
  const Index* const occ = s.occ.data();
  const Index* const occ_begin = s.occ_begin.data() + 2 * v;
  std::uint8_t* const in_unsat_list = s.in_unsat_list.data();
  // Literal 2v + old becomes true, literal 2v + 1 - old becomes false.
  const Index* const gains = occ + occ_begin[old];
  const Index* const gains_end = occ + occ_begin[old + 1];
  const Index* const loses = occ + occ_begin[1 - old];
  const Index* const loses_end = occ + occ_begin[2 - old];
  if constexpr (Cached) {
    // Counts are exact here (no clause over 127 literals): a clause that gains the literal has
    // at most 126 true ones, one that loses it at least 1, so the count never leaves its bits.
    std::uint32_t* const words = s.clause_word.data();
    if constexpr (RequestLosses)
      for (std::size_t i = 0; i < occurrence_padding; ++i)
        __builtin_prefetch(words + loses[i]);
    std::uint32_t* const breaks = s.break_count.data();
    const auto var = static_cast<std::uint32_t>(v);
    const std::uint32_t shifted = var << 8;
    // The break updates are branch-free: whether a clause's count is 0, 1, 2 or more is close
    // to a coin toss, and a mispredicted branch per clause would also stop the loads of the next
    // clauses from overlapping. An update that does not apply goes to the spare slot n.
    const auto spare = static_cast<std::uint32_t>(s.num_variables);
    std::uint32_t var_breaks = 0; // net change of v's own break count, modulo 2^32
    for (const Index* at = gains; at != gains_end; ++at) {
      const Index x = *at;
      const std::uint32_t w = words[x];
      const std::uint32_t t = w & clause_count_mask;
      assert(t < packed_clause_limit);
      var_breaks += t == 0;              // v becomes the clause's only true literal
      --breaks[t == 1 ? w >> 8 : spare]; // the former only one no longer is
      words[x] = (w ^ shifted) + 1;
    }
    Index* const unsat = s.unsat_clauses.data();
    Index* tail = unsat + s.unsat_clauses.count; // one pointer rather than a base and a count
    for (const Index* at = loses; at != loses_end; ++at) {
      const Index x = *at;
      const std::uint32_t w = words[x];
      const std::uint32_t t = w & clause_count_mask;
      assert(t >= 1);
      const std::uint32_t rest = w ^ shifted; // the XOR of the true variables left, << 8
      ++breaks[t == 2 ? rest >> 8 : spare];   // the one true literal left becomes the only one
      var_breaks -= t == 1;
      // A clause that loses its last true literal joins the list unless it is listed already:
      // count 1 and the listed bit clear, the low byte 1. Joining sets the bit as the count
      // falls to 0.
      const bool joins = (w & (clause_listed_bit | clause_count_mask)) == 1;
      words[x] = rest + (joins ? clause_listed_bit - 1 : UINT32_MAX);
      assert(tail < unsat + s.unsat_clauses.slots.size()); // the spare slot at most
      *tail = x; // past the live entries, and overwritten, when it does not join
      tail += joins;
    }
    s.unsat_clauses.count = static_cast<std::size_t>(tail - unsat);
    breaks[var] += var_breaks; // v is in none of the clauses whose sole true literal moved
  } else {
    update_flip_counts(std::span<const Index>(gains, gains_end),
                       std::span<const Index>(loses, loses_end), s.true_count.data(),
                       [&s, in_unsat_list](Index x) {
                         if (!in_unsat_list[x]) {
                           s.unsat_clauses.push_back(x); // never beyond its capacity m
                           in_unsat_list[x] = 1;
                         }
                       });
  }
  s.assignment[v] = static_cast<std::uint8_t>(1 - old);
  if (!s.flip_count.empty() && s.flip_count[v] != UINT32_MAX)
    ++s.flip_count[v];
  s.age[v] = 0;
}

} // namespace zun::vorant
