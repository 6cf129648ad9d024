// Dense path set-up: occurrence lists, statistics, first assignment, clause counts, unsatisfied
// list, all built from the simplified clause list.
#include <cstdlib>
#include <limits>

#include "satisfiability/vorant/dense_state.hpp"

namespace zun::vorant {

namespace {

// Literal code of a valid literal (variable 1-based in the literal, 0-based in the code).
std::uint64_t literal_code(Literal lit) {
  const auto variable = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(lit))) - 1;
  return 2 * variable + (lit < 0 ? 1 : 0);
}

bool literal_true(Literal lit, const std::vector<std::uint8_t>& assignment) {
  const std::uint8_t value = assignment[literal_code(lit) >> 1];
  return lit > 0 ? value == 1 : value == 0;
}

// Probability 0.25 / 1.2 and the polarity ratio rule; the two fixed thresholds below and from
// 30000 variables on.
bool draw_first_value(std::uint64_t positives, std::uint64_t negatives, std::uint64_t num_variables,
                      RandomSource& random) {
  if (positives > 0 && negatives == 0)
    return true;
  if (positives == 0 && negatives > 0)
    return false;
  if (positives > 0 &&
      static_cast<double>(positives) / static_cast<double>(negatives) <= 1.0)
    return random.chance_below(num_variables >= 30000 ? chance_threshold_0_01
                                                      : chance_threshold_0_003);
  const double p = (static_cast<double>(positives) + 0.25) /
                   (static_cast<double>(positives + negatives) + 1.2);
  return random.chance(p);
}

} // namespace

bool fits_32_bit_index(const WorkingClauses& clauses) {
  constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
  if (clauses.size() >= limit)
    return false;
  std::uint64_t total = 0;
  for (const ClauseSlot& slot : clauses.slots)
    total += slot.size;
  return total <= limit;
}

template <class Index>
DenseState<Index> build_dense_state(const WorkingClauses& clauses, RandomSource& random,
                                    std::uint64_t num_variables) {
  DenseState<Index> state;
  const std::uint64_t m = clauses.size();
  const std::uint64_t n = num_variables;
  state.num_variables = n;

  // Flat clauses, and the count of every literal code shifted by one place.
  state.clause_begin.resize(m + 1);
  state.occ_begin.assign(2 * n + 1, 0);
  std::uint64_t num_literals = 0;
  for (std::uint64_t c = 0; c < m; ++c) {
    state.clause_begin[c] = static_cast<Index>(num_literals);
    for (const Literal lit : clauses.clause(c))
      ++state.occ_begin[literal_code(lit) + 1];
    num_literals += clauses.slots[c].size;
  }
  state.clause_begin[m] = static_cast<Index>(num_literals);
  state.clause_variables.resize(num_literals);
  for (std::uint64_t c = 0; c < m; ++c) {
    std::uint32_t* out = state.clause_variables.data() + state.clause_begin[c];
    for (const Literal lit : clauses.clause(c))
      *out++ = static_cast<std::uint32_t>(literal_code(lit) >> 1);
  }

  // Occurrence lists: clauses visited in ascending order keep every list ascending. After the
  // prefix sum occ_begin[k] is the start of list k; shifted up one code, occ_begin[k + 1] serves
  // as the fill cursor of list k and ends at its end, which is the start of list k + 1.
  for (std::uint64_t k = 1; k <= 2 * n; ++k)
    state.occ_begin[k] += state.occ_begin[k - 1];
  for (std::uint64_t k = 2 * n; k > 0; --k)
    state.occ_begin[k] = state.occ_begin[k - 1];
  state.occ_clauses.resize(num_literals);
  for (std::uint64_t c = 0; c < m; ++c)
    for (const Literal lit : clauses.clause(c))
      state.occ_clauses[state.occ_begin[literal_code(lit) + 1]++] = static_cast<Index>(c);

  state.num_literals = num_literals;
  state.working_density = static_cast<double>(m) / static_cast<double>(n);
  state.mean_clause_length = static_cast<double>(num_literals) / static_cast<double>(m);

  // First assignment: one draw at most per variable, in variable order; a fixed variable occurs
  // nowhere and draws like any other unmentioned variable.
  state.assignment.assign(n, 0);
  for (std::uint64_t v = 0; v < n; ++v)
    state.assignment[v] =
        draw_first_value(state.pos_occ(v).size(), state.neg_occ(v).size(), n, random) ? 1 : 0;

  state.true_count.assign(m, 0);
  state.unsat_clauses.reserve(m);
  for (std::uint64_t c = 0; c < m; ++c) {
    std::uint8_t count = 0;
    for (const Literal lit : clauses.clause(c))
      if (count < 255 && literal_true(lit, state.assignment))
        ++count;
    state.true_count[c] = count;
    if (count == 0)
      state.unsat_clauses.push_back(static_cast<Index>(c));
  }
  return state;
}

template DenseState<std::uint32_t> build_dense_state(const WorkingClauses&, RandomSource&,
                                                     std::uint64_t);
template DenseState<std::uint64_t> build_dense_state(const WorkingClauses&, RandomSource&,
                                                     std::uint64_t);

} // namespace zun::vorant
