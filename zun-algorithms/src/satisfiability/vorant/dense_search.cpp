// The dense search loop: flips one variable of one unsatisfied clause per step until nothing is
// unsatisfied (hand-off) or the flip limit is reached.
#include "satisfiability/vorant/dense_search.hpp"

namespace zun::vorant {

double adapt_dense_noise(double noise, std::uint64_t last_unsat_count, std::uint64_t unsat_count,
                         double improve_threshold) {
  const std::uint64_t prev = last_unsat_count;
  const double d = static_cast<double>(prev > 1 ? prev : 1);
  if (prev > unsat_count) {
    const double r = static_cast<double>(prev - unsat_count) / d;
    if (r > improve_threshold)
      return dense_base_noise;
    return dense_noise_smoothing * noise + dense_noise_offset;
  }
  const double w = static_cast<double>(unsat_count - prev) / d;
  const double raised = noise + dense_noise_increase * (w < 1.0 ? w : 1.0);
  return raised < dense_noise_cap ? raised : dense_noise_cap;
}

namespace {

// The assignment with the forced values on top goes to the callback; its error is dropped,
// the dense path succeeds either way.
void hand_off(std::span<const std::uint8_t> assignment, std::span<const std::uint8_t> fixed_true,
              std::span<const std::uint8_t> fixed_false, const SaveSolutionFn& save_solution) {
  (void)save_with_forced_values(assignment, fixed_true, fixed_false, save_solution);
}

} // namespace

template <class Index>
DenseSearchEnd run_dense_search(DenseState<Index>& state, const DenseConfiguration& configuration,
                                std::span<const std::uint8_t> fixed_true,
                                std::span<const std::uint8_t> fixed_false,
                                const SaveSolutionFn& save_solution, RandomSource& random) {
  std::vector<std::uint16_t> ages(state.num_variables, 0);
  std::uint16_t* age = ages.data();
  const double improve_threshold = dense_improve_threshold(state.working_density);
  double noise = dense_base_noise;
  std::uint64_t last_unsat_count = state.unsat_clauses.size();
  // step counts up to max_flips; next_adapt is the next multiple of adapt_interval, so no
  // division is needed per step.
  std::uint64_t step = 0;
  std::uint64_t next_adapt = configuration.adapt_interval;
  for (;;) {
    if (step == next_adapt) [[unlikely]] {
      next_adapt += configuration.adapt_interval;
      const std::uint64_t unsat_count = state.unsat_clauses.size();
      noise = adapt_dense_noise(noise, last_unsat_count, unsat_count, improve_threshold);
      last_unsat_count = unsat_count;
    }
    const std::uint64_t r = state.unsat_clauses.empty() ? 0 : random.next_word();
    Index c = 0;
    if (!choose_dense_clause(state.unsat_clauses, state.true_count.data(), r, c)) [[unlikely]] {
      hand_off(state.assignment, fixed_true, fixed_false, save_solution);
      return {RunEnd::Solved, step};
    }
    const std::span<LiteralCode> clause = state.clause(c);
    rotate_dense_clause(clause, r);
    const std::uint32_t choice = choose_dense_variable(state, clause, age, noise, random);
    dense_flip(state, age, choice);
    age_dense_clause(clause, age);
    ++step;
    if (step == configuration.max_flips) [[unlikely]]
      return {RunEnd::Exhausted, step};
  }
}

template DenseSearchEnd run_dense_search(DenseState<std::uint32_t>&, const DenseConfiguration&,
                                         std::span<const std::uint8_t>,
                                         std::span<const std::uint8_t>, const SaveSolutionFn&,
                                         RandomSource&);
template DenseSearchEnd run_dense_search(DenseState<std::uint64_t>&, const DenseConfiguration&,
                                         std::span<const std::uint8_t>,
                                         std::span<const std::uint8_t>, const SaveSolutionFn&,
                                         RandomSource&);

} // namespace zun::vorant
