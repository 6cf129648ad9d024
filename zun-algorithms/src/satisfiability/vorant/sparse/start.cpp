// The sparse path's start: flat formula and occurrence lists, the shaped first assignment, the
// clause counts and the first unsatisfied list.
#include <algorithm>
#include <cassert>

#include "satisfiability/vorant/huge_pages.hpp"
#include "satisfiability/vorant/sparse/start.hpp"

#include "satisfiability/vorant/flat_layout.hpp"
#include "satisfiability/vorant/sparse/parameters.hpp"

namespace zun::vorant {

// Builds the state the sparse search begins from, either out of simplified clauses laid out in
// flat arrays or out of the challenge's clauses read in place. Both routes run in one fixed order,
// each step reading what the last one wrote: occurrence lists, statistics, first assignment, true
// counts with the unsatisfied list. The state's own generator makes the draws, so the search
// carries on the same random stream. Packing the counts into the break cache is a separate last
// stage, left until the search starts, and it consumes the count and flag arrays built here.
template <class Index>
SparseState<Index> build_sparse_state(SimplifiedFormula&& formula, const RandomSource& random,
                                      std::uint64_t num_variables) {
  SparseState<Index> state;
  state.num_variables = num_variables;
  state.fixed_true = std::move(formula.fixed_true);
  state.fixed_false = std::move(formula.fixed_false);
  state.random = random;
  // Taken before the next line moves the clauses away.
  const std::uint64_t m = formula.clauses.size();
  lay_out_formula(state, std::move(formula.clauses));
  state.statistics = formula_statistics(num_variables, m, state.literals.size());
  draw_first_assignment(state);
  count_true_literals(state);
  return state;
}

SparseState<std::uint32_t> build_in_place_sparse_state(const InPlaceLayout& clauses,
                                                       const RandomSource& random,
                                                       std::uint64_t num_variables) {
  assert(num_variables < packed_variable_limit);
  SparseState<std::uint32_t> state;
  state.num_variables = num_variables;
  state.in_place = place_clauses(clauses);
  state.longest_clause = clauses.width;
  // Claimed before the occurrence totals are known; in_place_sparse_state checks them afterwards
  // and drops the state if one is too large.
  state.cached_breaks = true;
  state.random = random;
  const std::uint64_t m = clauses.count;
  build_occurrence_lists<std::uint32_t>(state, num_variables, clauses.num_literals,
                                        [&state](auto&& visit) { for_each_clause(state, visit); });
  state.statistics = formula_statistics(num_variables, m, clauses.num_literals);
  draw_first_assignment(state);
  count_true_literals(state);
  return state;
}

namespace {

// Whether every variable's occurrence total fits the break-cache word.
template <class Index> bool occurrence_totals_fit(const SparseState<Index>& state) {
  // The total must stay below the limit because init_break_cache shifts it above the break count
  // within one 32-bit word.
  for (std::uint64_t v = 0; v < state.num_variables; ++v)
    if (state.occurrence_total(v) >= packed_occurrence_limit)
      return false;
  return true;
}

} // namespace

std::optional<SparseState<std::uint32_t>> in_place_sparse_state(const ChallengeView& challenge,
                                                                const RandomSource& random) {
  // Tested first because the build asserts it. The totals can be tested only once the lists exist,
  // so a refusal there discards a finished state; the caller's generator is const and keeps its
  // position for another start.
  if (challenge.num_variables >= packed_variable_limit)
    return std::nullopt;
  const std::optional<InPlaceLayout> clauses = in_place_layout_of(challenge);
  if (!clauses)
    return std::nullopt;
  SparseState<std::uint32_t> state =
      build_in_place_sparse_state(*clauses, random, challenge.num_variables);
  if (!occurrence_totals_fit(state)) // the in-place form relies on the cache
    return std::nullopt;
  return state;
}

template <class Index> void lay_out_formula(SparseState<Index>& state, WorkingClauses&& clauses) {
  // Measured here because the layout below consumes the slots.
  std::size_t longest = 0;
  for (const ClauseSlot& slot : clauses.slots)
    longest = std::max<std::size_t>(longest, slot.size);
  lay_out_flat<Index>(state, std::move(clauses), state.num_variables);
  state.longest_clause = longest;
  // The scan over all variables comes last, so it runs only when both cheap tests pass, and it
  // needs the lists just laid out. The result decides whether the search runs with the break
  // cache.
  state.cached_breaks = longest <= packed_clause_limit &&
                        state.num_variables < packed_variable_limit && occurrence_totals_fit(state);
}

template <class Index> void draw_first_assignment(SparseState<Index>& state) {
  const std::size_t n = state.num_variables;
  const double floor_probability = first_assignment_floor(n);
  const double temperature = first_assignment_temperature(state.statistics);
  assign_on_huge_pages(state.assignment, n, 0);
  for (std::size_t v = 0; v < n; ++v) {
    const std::uint64_t pos = state.occurrences(static_cast<LiteralCode>(2 * v)).size();
    const std::uint64_t neg = state.occurrences(static_cast<LiteralCode>(2 * v + 1)).size();
    // A variable seen with one sign only takes that sign without a draw: pos 3, neg 0 gives 1. One
    // with no occurrences still reaches the draw, so changing these cases shifts the random stream
    // for every later variable.
    if (pos > 0 && neg == 0)
      state.assignment[v] = 1;
    else if (pos == 0 && neg > 0)
      state.assignment[v] = 0;
    else
      state.assignment[v] =
          state.random.chance(positive_probability(pos, neg, floor_probability, temperature));
  }
}

template <class Index> void count_true_literals(SparseState<Index>& state) {
  const std::size_t m = state.num_clauses();
  assign_on_huge_pages(state.true_count, m, 0);
  std::uint8_t* const true_count = state.true_count.data();
  const std::uint8_t* const assignment = state.assignment.data();
  for_each_clause(state, [true_count, assignment](std::uint64_t c, auto codes) {
    unsigned count = 0;
    for (const LiteralCode code : codes)
      count += code_true(assignment, code);
    // Capped so the byte cannot wrap: 256 true literals would otherwise be stored as 0 and the
    // clause listed as unsatisfied.
    true_count[c] = static_cast<std::uint8_t>(std::min(count, 255u));
  });
  state.unsat_clauses.reset(m);
  assign_on_huge_pages(state.in_unsat_list, m, 0);
  for (std::size_t c = 0; c < m; ++c) {
    if (state.true_count[c] == 0) {
      state.in_unsat_list[c] = 1;
      state.unsat_clauses.push_back(static_cast<Index>(c));
    }
  }
}

// Needs the arrays count_true_literals filled and releases them at the end, so it can run only
// once per start. Each break_count word holds the occurrence total above occurrence_shift and the
// break count below it.
template <class Index> void init_break_cache(SparseState<Index>& state) {
  const std::size_t m = state.num_clauses();
  const bool flat = !state.reads_in_place(); // a clause read in place's length is the width
  assign_on_huge_pages(state.clause_word, m, 0);
  if (flat)
    assign_on_huge_pages(state.clause_length, m, 0);
  assign_on_huge_pages(state.break_count, state.num_variables + 1, 0);
  for (std::size_t v = 0; v < state.num_variables; ++v)
    state.break_count[v] = static_cast<std::uint32_t>(state.occurrence_total(v))
                           << occurrence_shift;
  // The XOR of the true variables without a branch on each literal (their values are as good as
  // random), and the break count of the one true variable raised through the spare slot n when
  // there is more than one.
  std::uint32_t* const words = state.clause_word.data();
  std::uint32_t* const breaks = state.break_count.data();
  const std::uint8_t* const assignment = state.assignment.data();
  const std::uint8_t* const true_count = state.true_count.data();
  const std::uint8_t* const in_unsat_list = state.in_unsat_list.data();
  const auto spare = static_cast<std::uint32_t>(state.num_variables);
  for_each_clause(state, [=](std::uint64_t c, auto codes) {
    // With exactly one true literal the XOR is that variable itself, so no clause scan is needed
    // to find it. With 5 and 9 true it is 12, and taking out 9 leaves 12 ^ 9 = 5.
    std::uint32_t x = 0;
    for (const LiteralCode code : codes)
      x ^= code_variable(code) & (0u - static_cast<std::uint32_t>(code_true(assignment, code)));
    // For a satisfied, unlisted clause whose only true variable is 5, this gives 5 << 8 | 1 =
    // 1281.
    words[c] = x << 8 | in_unsat_list[c] * clause_listed_bit | true_count[c];
    ++breaks[true_count[c] == 1 ? x : spare];
  });
  // The spare slot belongs to no variable; its tally is discarded.
  breaks[spare] = 0;
  if (flat)
    for (std::size_t c = 0; c < m; ++c)
      state.clause_length[c] = static_cast<std::uint8_t>(state.clause_size(c)); // at most 127
  // The clause words hold the counts and the list membership from here on. (Assigning {} would
  // keep the capacity; a fresh vector releases it.)
  state.true_count = std::vector<std::uint8_t>();
  state.in_unsat_list = std::vector<std::uint8_t>();
}

#define ZUN_SPARSE_START(Index)                                                                    \
  template SparseState<Index> build_sparse_state(SimplifiedFormula&&, const RandomSource&,         \
                                                 std::uint64_t);                                   \
  template void lay_out_formula(SparseState<Index>&, WorkingClauses&&);                            \
  template void draw_first_assignment(SparseState<Index>&);                                        \
  template void count_true_literals(SparseState<Index>&);                                          \
  template void init_break_cache(SparseState<Index>&);
// The templates are defined in this source file, so both index widths are instantiated here for
// callers elsewhere.
ZUN_SPARSE_START(std::uint32_t)
ZUN_SPARSE_START(std::uint64_t)
#undef ZUN_SPARSE_START

} // namespace zun::vorant
