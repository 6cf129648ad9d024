// The dense path (density at least 4.22), in the phases of solve_path.hpp. Every way it ends
// returns success.
#include "satisfiability/vorant/dense/parameters.hpp"
#include "satisfiability/vorant/dense/search.hpp"
#include "satisfiability/vorant/dense/start.hpp"
#include "satisfiability/vorant/solve_path.hpp"

namespace zun::vorant {

namespace {

struct DensePath {
  static constexpr SearchPath path = SearchPath::dense;
  // A formula that propagation emptied still gets its drawn first assignment, which is saved.
  static constexpr bool starts_on_empty_formula = true;

  static std::optional<DenseState<std::uint32_t>> in_place_state(const ChallengeView& challenge,
                                                                 const RandomSource& random) {
    return in_place_dense_state(challenge, random);
  }

  template <class Index>
  static DenseState<Index> build_state(SimplifiedFormula&& formula, const RandomSource& random,
                                       std::uint64_t num_variables) {
    return build_dense_state<Index>(std::move(formula), random, num_variables);
  }
  static double fuel_budget(const OptionalHyperparameters& hyperparameters) {
    return dense_fuel_budget(hyperparameters);
  }
  static DenseParameters parameters(std::uint64_t num_variables,
                                    const FormulaStatistics& statistics, double fuel_budget) {
    return dense_parameters(num_variables, statistics, fuel_budget);
  }
  // Always success: the dense path drops the callback's error.
  template <class Index>
  static MaybeError search(DenseState<Index>& state, const DenseParameters& parameters,
                           const SaveSolutionFn& save_solution, RunReport* report) {
    return run_dense_search(state, parameters, save_solution, report);
  }
};

} // namespace

MaybeError solve_dense(const ChallengeView& challenge, const SaveSolutionFn& save_solution,
                       const OptionalHyperparameters& hyperparameters, RunReport* report) {
  return solve_path<DensePath>(challenge, save_solution, hyperparameters, report);
}

} // namespace zun::vorant
