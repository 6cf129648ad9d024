// The sparse path (density below 4.22), in the phases of solve_path.hpp.
#include "satisfiability/vorant/solve_path.hpp"
#include "satisfiability/vorant/sparse/parameters.hpp"
#include "satisfiability/vorant/sparse/search.hpp"
#include "satisfiability/vorant/sparse/start.hpp"

namespace zun::vorant {

namespace {

struct SparsePath {
  static constexpr SearchPath path = SearchPath::sparse;
  // A formula that propagation emptied is handed off before the start: the forced values on an
  // all-false assignment, nothing drawn.
  static constexpr bool starts_on_empty_formula = false;

  static std::optional<SparseState<std::uint32_t>> in_place_state(const ChallengeView& challenge,
                                                                  const RandomSource& random) {
    return in_place_sparse_state(challenge, random);
  }
  template <class Index>
  static SparseState<Index> build_state(SimplifiedFormula&& formula, const RandomSource& random,
                                        std::uint64_t num_variables) {
    return build_sparse_state<Index>(std::move(formula), random, num_variables);
  }
  static double fuel_budget(const OptionalHyperparameters& hyperparameters) {
    return sparse_fuel_budget(hyperparameters);
  }
  static SparseParameters parameters(std::uint64_t num_variables,
                                     const FormulaStatistics& statistics, double fuel_budget) {
    return sparse_parameters(num_variables, statistics, fuel_budget);
  }
  // Success, or the error the callback returned to the hand-off.
  template <class Index>
  static MaybeError search(SparseState<Index>& state, const SparseParameters& parameters,
                           const SaveSolutionFn& save_solution, RunReport* report) {
    return run_sparse_search(state, parameters, save_solution, report);
  }
};

} // namespace

MaybeError solve_sparse(const ChallengeView& challenge, const SaveSolutionFn& save_solution,
                        const OptionalHyperparameters& hyperparameters, RunReport* report) {
  return solve_path<SparsePath>(challenge, save_solution, hyperparameters, report);
}

} // namespace zun::vorant
