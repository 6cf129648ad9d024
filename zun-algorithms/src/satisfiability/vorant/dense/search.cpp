// The dense search round: periodic adaptation, then one step, until nothing is unsatisfied
// (hand-off) or the flip limit is reached.
#include "satisfiability/vorant/dense/search.hpp"
#include "satisfiability/vorant/check_state.hpp"
#include "satisfiability/vorant/huge_pages.hpp"

#include <type_traits>

namespace zun::vorant {

namespace {

void finish(RunReport* report, RunEnd ended, std::uint64_t step) {
  if (report) {
    report->ended = ended;
    report->steps = step;
  }
}

// The search on clauses read in place with the given Width, or on a copied form (Width 0).
template <std::uint32_t Width, class Index>
MaybeError search(DenseState<Index>& state, const DenseParameters& parameters,
                  const SaveSolutionFn& save_solution, RunReport* report) {
  assign_on_huge_pages(state.age, state.num_variables, 0);
  const NoiseRule rule = dense_noise_rule(parameters);
  double noise = rule.base_noise;
  std::uint64_t last_unsat_count = state.unsat_clauses.size();
  // step counts up to max_flips; next_adaptation is the next multiple of adapt_interval, so no
  // division is needed per step.
  std::uint64_t step = 0;
  std::uint64_t next_adaptation = parameters.adapt_interval;
  for (;;) {
    check_state(state, step);
    if (step == next_adaptation) [[unlikely]] {
      next_adaptation += parameters.adapt_interval;
      const std::uint64_t unsat_count = state.unsat_clauses.size();
      adapt_noise(noise, last_unsat_count, unsat_count, rule);
      last_unsat_count = unsat_count;
    }
    if (state.unsat_clauses.empty() || !dense_step<Width>(state, noise)) [[unlikely]] {
      finish(report, RunEnd::Solved, step);
      (void)hand_off(state.assignment, state.fixed_true, state.fixed_false, save_solution);
      return std::nullopt; // the dense path drops the callback's error
    }
    if (++step == parameters.max_flips) [[unlikely]] {
      finish(report, RunEnd::Exhausted, step);
      return std::nullopt;
    }
  }
}

} // namespace

template <class Index>
MaybeError run_dense_search(DenseState<Index>& state, const DenseParameters& parameters,
                            const SaveSolutionFn& save_solution, RunReport* report) {
  if constexpr (std::is_same_v<Index, std::uint32_t>) // the in-place form's index width
    if (state.reads_in_place())
      return with_in_place_width(state.in_place.width, [&](auto width) {
        return search<width>(state, parameters, save_solution, report);
      });
  return search<0>(state, parameters, save_solution, report);
}

template MaybeError run_dense_search(DenseState<std::uint32_t>&, const DenseParameters&,
                                     const SaveSolutionFn&, RunReport*);
template MaybeError run_dense_search(DenseState<std::uint64_t>&, const DenseParameters&,
                                     const SaveSolutionFn&, RunReport*);

} // namespace zun::vorant
