// The dense path (density at least 4.22): seed, copy, clean, propagate, set up, configure,
// search. Every way it ends returns success.
#include "satisfiability/vorant/dense_configuration.hpp"
#include "satisfiability/vorant/dense_search.hpp"
#include "satisfiability/vorant/dense_state.hpp"
#include "satisfiability/vorant/mod.hpp"
#include "satisfiability/vorant/search_common.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

namespace {

// Simplifies a private copy of the clauses, picks an index width once, builds the state and
// searches it, leaving early when a clause became empty, nothing is unsatisfied or the flip budget
// is zero. One random source is passed by reference through building and search, so the search
// continues the stream where the build stopped and the order of draws shapes the result. Each exit
// writes the whole report, if the caller gave one.
void report_end(RunReport* report, RunEnd ended, std::uint64_t steps, std::uint64_t max_flips) {
  if (report == nullptr)
    return;
  *report = RunReport{};
  report->dense = true;
  report->ended = ended;
  report->steps = steps;
  report->max_flips = max_flips;
}

template <class Index>
MaybeError solve_dense_with(WorkingClauses& clauses, const std::vector<std::uint8_t>& fixed_true,
                            const std::vector<std::uint8_t>& fixed_false, RandomSource& random,
                            std::uint64_t num_variables, const SaveSolutionFn& save_solution,
                            const OptionalHyperparameters& hyperparameters, RunReport* report) {
  // Must be read before the next line moves the clauses away; it later tells a formula emptied by
  // simplification from a lucky start.
  const bool no_clause_left = clauses.empty();
  DenseState<Index> state = build_dense_state<Index>(std::move(clauses), random, num_variables);

  if (state.unsat_clauses.empty()) {
    (void)save_with_forced_values(state.assignment, fixed_true, fixed_false, save_solution);
    report_end(report, no_clause_left ? RunEnd::NoClauseLeft : RunEnd::EarlyHandOff, 0, 0);
    return std::nullopt;
  }
  const DenseConfiguration configuration = configure_dense_search(
      num_variables, state.working_density, state.mean_clause_length, hyperparameters);
  // Nothing is saved on this exit, since the start still leaves clauses unsatisfied.
  if (configuration.max_flips == 0) {
    report_end(report, RunEnd::NoBudget, 0, 0);
    return std::nullopt;
  }
  const DenseSearchEnd end =
      run_dense_search(state, configuration, fixed_true, fixed_false, save_solution, random);
  report_end(report, end.ended, end.steps, configuration.max_flips);
  return std::nullopt;
}

} // namespace

MaybeError solve_dense(const ChallengeView& challenge, const SaveSolutionFn& save_solution,
                       const OptionalHyperparameters& hyperparameters, RunReport* report) {
  const std::uint64_t n = challenge.num_variables;
  RandomSource random = RandomSource::from_seed64(challenge_seed64(challenge.seed));
  WorkingClauses clauses = copy_clauses(challenge);
  clean_clauses(clauses, n);
  std::vector<std::uint8_t> fixed_true(n, 0);
  std::vector<std::uint8_t> fixed_false(n, 0);
  // Only the contradiction ends the run here. A formula with no clauses left goes on to the build,
  // where the empty clause list is noted.
  if (propagate_units(clauses, fixed_true, fixed_false) == PropagationOutcome::EmptyClause) {
    report_end(report, RunEnd::EmptyClause, 0, 0);
    return std::nullopt;
  }
  // Tested after propagation, so the width depends on the simplified clauses and not on the
  // challenge's original size.
  if (fits_32_bit_index(clauses))
    return solve_dense_with<std::uint32_t>(clauses, fixed_true, fixed_false, random, n,
                                           save_solution, hyperparameters, report);
  return solve_dense_with<std::uint64_t>(clauses, fixed_true, fixed_false, random, n, save_solution,
                                         hyperparameters, report);
}

} // namespace zun::vorant
