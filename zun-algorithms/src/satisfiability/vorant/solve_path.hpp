// The phases of a path in the order both paths run them: seed, simplify, start, early hand-off,
// parameters, search. Both start straight from the host's clauses, read in place, when
// simplification would leave them as they are. A path names its phases in a record of static
// functions (a record rather than a namespace, since a template can take it), under the same
// names on both paths, each forwarding to the path's own function of the same shape; the record's
// traits (its SearchPath, whether a formula propagation emptied is started) and the functions'
// rules are what differs between the two, never this order.
#pragma once

#include "satisfiability/vorant/in_place_clauses.hpp"
#include "satisfiability/vorant/random_source.hpp"
#include "satisfiability/vorant/search_common.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

// From the built state on: the early hand-off, the parameters and the search.
template <class Path, class State>
MaybeError start_and_search(State& state, bool no_clause_left, const SaveSolutionFn& save_solution,
                            const OptionalHyperparameters& hyperparameters, RunReport* report) {
  if (state.unsat_clauses.empty()) {
    if (report)
      report->ended = no_clause_left ? RunEnd::NoClauseLeft : RunEnd::EarlyHandOff;
    (void)save_with_forced_values(state.assignment, state.fixed_true, state.fixed_false,
                                  save_solution); // a failed early save is dropped
    return std::nullopt;
  }
  const auto parameters =
      Path::parameters(state.num_variables, state.statistics, Path::fuel_budget(hyperparameters));
  if (report)
    report->max_flips = parameters.max_flips;
  if (parameters.max_flips == 0) {
    if (report)
      report->ended = RunEnd::NoBudget;
    return std::nullopt;
  }
  return Path::search(state, parameters, save_solution, report);
}

template <class Path, class Index>
MaybeError start_and_search(SimplifiedFormula&& formula, const RandomSource& random,
                            std::uint64_t num_variables, const SaveSolutionFn& save_solution,
                            const OptionalHyperparameters& hyperparameters, RunReport* report) {
  const bool no_clause_left = formula.outcome == PropagationOutcome::NoClauseLeft;
  auto state = Path::template build_state<Index>(std::move(formula), random, num_variables);
  return start_and_search<Path>(state, no_clause_left, save_solution, hyperparameters, report);
}

template <class Path>
MaybeError solve_path(const ChallengeView& challenge, const SaveSolutionFn& save_solution,
                      const OptionalHyperparameters& hyperparameters, RunReport* report) {
  if (report)
    *report = RunReport{.path = Path::path};
  const std::uint64_t n = challenge.num_variables;
  const RandomSource random = RandomSource::from_seed64(challenge_seed64(challenge.seed));
  if (auto state = Path::in_place_state(challenge, random))
    return start_and_search<Path>(*state, false, save_solution, hyperparameters, report);
  SimplifiedFormula formula = simplify_formula(challenge);
  if (formula.outcome == PropagationOutcome::EmptyClause) {
    if (report)
      report->ended = RunEnd::EmptyClause;
    return std::nullopt;
  }
  if (formula.outcome == PropagationOutcome::NoClauseLeft && !Path::starts_on_empty_formula) {
    if (report)
      report->ended = RunEnd::NoClauseLeft;
    const std::vector<std::uint8_t> all_false(n, 0);
    (void)save_with_forced_values(all_false, formula.fixed_true, formula.fixed_false,
                                  save_solution); // a failed save is dropped
    return std::nullopt;
  }
  if (fits_32_bit_index(formula.clauses))
    return start_and_search<Path, std::uint32_t>(std::move(formula), random, n, save_solution,
                                                 hyperparameters, report);
  return start_and_search<Path, std::uint64_t>(std::move(formula), random, n, save_solution,
                                               hyperparameters, report);
}

} // namespace zun::vorant
