// The sparse path (density below 4.22): its phases come in their own files.
#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

MaybeError solve_sparse(const ChallengeView&, const SaveSolutionFn&,
                        const OptionalHyperparameters&, RunReport*) {
  return std::nullopt;
}

} // namespace zun::vorant
