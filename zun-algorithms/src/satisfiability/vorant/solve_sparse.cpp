// The sparse path (density below 4.22): simplification, start, parameters, then the search.
#include <limits>

#include "satisfiability/vorant/search_common.hpp"
#include "satisfiability/vorant/sparse_search.hpp"
#include "satisfiability/vorant/sparse_start.hpp"

namespace zun::vorant {

namespace {

// Simplifies a copy of the clauses, settles contradictions and emptied formulas at once, and
// otherwise builds a state with 32-bit or 64-bit indices and searches it. The forced values move
// into the state, while the clauses travel separately until they are laid out in it. The report is
// reset on entry and filled in field by field, so each exit sets only what it knows.
template <class Index>
MaybeError start_and_search(SparseState<Index>& state, WorkingClauses&& clauses,
                            const SaveSolutionFn& save_solution,
                            const OptionalHyperparameters& hyperparameters, RunReport* report) {
  const std::uint64_t n = state.num_variables;
  // Counted before the layout takes the clauses over; the statistics below still need the number.
  const std::uint64_t m = clauses.size();
  lay_out_formula(state, std::move(clauses));
  const SparseStatistics statistics = sparse_statistics(n, m, state.literals.size());
  // The draw reads the statistics, and the true-literal count needs the drawn assignment, so these
  // steps cannot trade places.
  draw_first_assignment(state, statistics);
  count_true_literals(state);
  // The first assignment already satisfies every remaining clause, so it is handed over with the
  // forced values and no parameters are computed.
  if (state.unsat_clauses.empty()) {
    if (report)
      report->ended = RunEnd::EarlyHandOff;
    (void)save_with_forced_values(state.assignment, state.fixed_true, state.fixed_false,
                                  save_solution); // a failed early save is dropped
    return std::nullopt;
  }
  const SparseParameters parameters =
      sparse_parameters(n, statistics, sparse_fuel_budget(hyperparameters));
  if (report)
    report->max_flips = parameters.max_flips;
  // The limit is reported before this test, so a run without budget shows a limit of 0 next to its
  // ending.
  if (parameters.max_flips == 0) {
    if (report)
      report->ended = RunEnd::NoBudget;
    return std::nullopt;
  }
  return run_sparse_search(state, statistics, parameters, save_solution, report);
}

} // namespace

MaybeError solve_sparse(const ChallengeView& challenge, const SaveSolutionFn& save_solution,
                        const OptionalHyperparameters& hyperparameters, RunReport* report) {
  if (report)
    *report = RunReport{};
  const std::uint64_t n = challenge.num_variables;
  const RandomSource random = RandomSource::from_seed64(challenge_seed64(challenge.seed));
  WorkingClauses clauses = copy_clauses(challenge);
  clean_clauses(clauses, n);
  std::vector<std::uint8_t> fixed_true(n, 0);
  std::vector<std::uint8_t> fixed_false(n, 0);
  switch (propagate_units(clauses, fixed_true, fixed_false)) {
  case PropagationOutcome::EmptyClause:
    if (report)
      report->ended = RunEnd::EmptyClause;
    return std::nullopt;
  case PropagationOutcome::NoClauseLeft: {
    if (report)
      report->ended = RunEnd::NoClauseLeft;
    // With no clause left to constrain them, variables without a forced value can simply stay
    // false.
    const std::vector<std::uint8_t> all_false(n, 0);
    (void)save_with_forced_values(all_false, fixed_true, fixed_false, save_solution);
    return std::nullopt;
  }
  case PropagationOutcome::Simplified:
    break;
  }

  std::size_t num_literals = 0;
  // Sums the lengths after simplification, because removed literals need no offset. A total of
  // exactly 4294967295 still takes the narrow state.
  for (const ClauseSlot& slot : clauses.slots)
    num_literals += slot.size;
  // 32-bit clause indices and offsets whenever every offset fits.
  if (num_literals <= std::numeric_limits<std::uint32_t>::max()) {
    SparseState<std::uint32_t> state{.num_variables = n,
                                     .fixed_true = std::move(fixed_true),
                                     .fixed_false = std::move(fixed_false),
                                     .random = random};
    return start_and_search(state, std::move(clauses), save_solution, hyperparameters, report);
  }
  SparseState<std::uint64_t> state{.num_variables = n,
                                   .fixed_true = std::move(fixed_true),
                                   .fixed_false = std::move(fixed_false),
                                   .random = random};
  return start_and_search(state, std::move(clauses), save_solution, hyperparameters, report);
}

} // namespace zun::vorant
