// The dense path's start: occurrence lists, statistics, first assignment, clause counts,
// unsatisfied list, all built from the simplified clause list.
#include "satisfiability/vorant/dense/start.hpp"
#include "satisfiability/vorant/huge_pages.hpp"

#include <algorithm>

#include "satisfiability/vorant/flat_layout.hpp"

namespace zun::vorant {

namespace {

// Probability 0.25 / 1.2 and the polarity ratio rule; the two fixed thresholds below and from
// 30000 variables on. Always inline: it runs once per variable, and a call would commit its
// metering on every return.
[[gnu::always_inline]] inline bool draw_first_value(std::uint64_t positives,
                                                    std::uint64_t negatives,
                                                    std::uint64_t num_variables,
                                                    RandomSource& random) {
  if (positives > 0 && negatives == 0)
    return true;
  if (positives == 0 && negatives > 0)
    return false;
  if (positives > 0 && static_cast<double>(positives) / static_cast<double>(negatives) <= 1.0)
    return random.chance_below(num_variables >= 30000 ? chance_threshold_0_01
                                                      : chance_threshold_0_003);
  const double p =
      (static_cast<double>(positives) + 0.25) / (static_cast<double>(positives + negatives) + 1.2);
  return random.chance(p);
}

// Moves the clauses into fixed-width slots when none is longer than widest_slot.
template <class Index>
void use_fixed_width_slots(DenseState<Index>& state, std::uint64_t widest_slot) {
  const std::uint64_t m = state.clause_count;
  std::uint64_t width = 0;
  for (std::uint64_t c = 0; c < m; ++c)
    width = std::max<std::uint64_t>(width, state.clause_begin[c + 1] - state.clause_begin[c]);
  if (width == 0 || width > widest_slot)
    return;
  std::vector<LiteralCode> slots;
  assign_on_huge_pages(slots, m * width, dense_no_literal);
  for (std::uint64_t c = 0; c < m; ++c) {
    const std::span<const LiteralCode> clause = state.clause(c);
    std::copy(clause.begin(), clause.end(), slots.begin() + static_cast<std::ptrdiff_t>(c * width));
  }
  state.literals = std::move(slots);
  state.clause_begin = std::vector<Index>{};
  state.slot_width = width;
}

// The first assignment (one draw at most per variable, in variable order; a fixed variable
// occurs nowhere and draws like any other unmentioned variable), then the clause counts and the
// ascending unsatisfied list.
template <class Index> void draw_and_count(DenseState<Index>& state) {
  const std::uint64_t n = state.num_variables;
  const std::uint64_t m = state.clause_count;
  assign_on_huge_pages(state.assignment, n, 0);
  for (std::uint64_t v = 0; v < n; ++v)
    state.assignment[v] =
        draw_first_value(state.pos_occ(v).size(), state.neg_occ(v).size(), n, state.random) ? 1 : 0;

  assign_on_huge_pages(state.true_count, m, 0);
  state.unsat_clauses.reserve(m);
  if (state.reads_in_place()) {
    // At most in_place_width_limit literals a clause: the count never reaches the cap.
    const std::uint8_t* const assignment = state.assignment.data();
    std::uint8_t* const true_count = state.true_count.data();
    for_each_clause_in_place(state.in_place, [assignment, true_count](std::uint64_t c, auto codes) {
      unsigned count = 0;
      for (const LiteralCode code : codes)
        count += code_true(assignment, code);
      true_count[c] = static_cast<std::uint8_t>(count);
    });
  } else if (state.slot_width != 0) {
    // Fixed-width slots: every position is read, the padding counted as false without a branch
    // (its code is replaced by variable 0's positive one before the read), and a count of at
    // most the slot's width never reaches the cap.
    const std::uint64_t width = state.slot_width;
    const LiteralCode* const slots = state.literals.data();
    const std::uint8_t* const assignment = state.assignment.data();
    std::uint8_t* const true_count = state.true_count.data();
    for (std::uint64_t c = 0; c < m; ++c) {
      unsigned count = 0;
      for (std::uint64_t j = 0; j < width; ++j) {
        const LiteralCode code = slots[c * width + j];
        const LiteralCode kept = 0u - static_cast<LiteralCode>(code != dense_no_literal);
        const LiteralCode read = code & kept;
        count += (kept & 1) & (assignment[code_variable(read)] != (read & 1));
      }
      true_count[c] = static_cast<std::uint8_t>(count);
    }
  } else {
    for (std::uint64_t c = 0; c < m; ++c) {
      std::uint8_t count = 0;
      for (const LiteralCode code : state.clause(c))
        if (count < 255 && state.literal_true(code))
          ++count;
      state.true_count[c] = count;
    }
  }
  for (std::uint64_t c = 0; c < m; ++c)
    if (state.true_count[c] == 0)
      state.unsat_clauses.push_back(static_cast<Index>(c));
}

} // namespace

template <class Index>
DenseState<Index> build_dense_state(SimplifiedFormula&& formula, const RandomSource& random,
                                    std::uint64_t num_variables, std::uint64_t widest_slot) {
  DenseState<Index> state;
  const std::uint64_t m = formula.clauses.size();
  const std::uint64_t n = num_variables;
  state.num_variables = n;
  state.fixed_true = std::move(formula.fixed_true);
  state.fixed_false = std::move(formula.fixed_false);
  state.random = random;

  state.clause_count = m;
  lay_out_flat<Index>(state, std::move(formula.clauses), n);
  state.statistics = formula_statistics(n, m, state.literals.size());
  use_fixed_width_slots(state, widest_slot);

  draw_and_count(state);
  return state;
}

DenseState<std::uint32_t> build_in_place_dense_state(const InPlaceLayout& clauses,
                                                     const RandomSource& random,
                                                     std::uint64_t num_variables) {
  DenseState<std::uint32_t> state;
  const std::uint64_t m = clauses.count;
  state.num_variables = num_variables;
  state.clause_count = m;
  state.random = random;
  state.in_place = place_clauses(clauses);
  build_occurrence_lists<std::uint32_t>(
      state, num_variables, clauses.num_literals,
      [&state](auto&& visit) { for_each_clause_in_place(state.in_place, visit); });
  state.statistics = formula_statistics(num_variables, m, clauses.num_literals);
  draw_and_count(state);
  return state;
}

std::optional<DenseState<std::uint32_t>> in_place_dense_state(const ChallengeView& challenge,
                                                              const RandomSource& random) {
  const std::optional<InPlaceLayout> clauses = in_place_layout_of(challenge);
  if (!clauses)
    return std::nullopt;
  return build_in_place_dense_state(*clauses, random, challenge.num_variables);
}

template DenseState<std::uint32_t> build_dense_state(SimplifiedFormula&&, const RandomSource&,
                                                     std::uint64_t, std::uint64_t);
template DenseState<std::uint64_t> build_dense_state(SimplifiedFormula&&, const RandomSource&,
                                                     std::uint64_t, std::uint64_t);

} // namespace zun::vorant
