// The dense path (density at least 4.22): its phases come in their own files.
#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

MaybeError solve_dense(const ChallengeView&, const SaveSolutionFn&,
                        const OptionalHyperparameters&, RunReport*) {
  return std::nullopt;
}

} // namespace zun::vorant
