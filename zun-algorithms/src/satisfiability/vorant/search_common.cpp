/*
 * Moves the caller's noise by the change in unsatisfied count relative to the previous count.
 */
#include "satisfiability/vorant/search_common.hpp"

namespace zun::vorant {

bool adapt_noise(double& noise, std::uint64_t last_unsat_count, std::uint64_t unsat_count,
                 const NoiseRule& rule) {
  const std::uint64_t prev = last_unsat_count;
  // Keeps the divisor nonzero when the previous count was 0.
  const double d = static_cast<double>(prev > 1 ? prev : 1);
  if (prev > unsat_count) {
    const double r = static_cast<double>(prev - unsat_count) / d;
    noise = r > rule.improve_threshold ? rule.base_noise
                                       : rule.base_share + rule.noise_smoothing * noise;
    return true;
  }
  // Cannot wrap, since unsat_count >= prev here; 10 to 15 gives 0.5, half a step, and equal counts
  // add nothing.
  const double w = static_cast<double>(unsat_count - prev) / d;
  noise = at_most(noise + rule.noise_step * at_most(w, 1.0), noise_cap);
  return false;
}

} // namespace zun::vorant
