#include "runtime/refutation.hpp"

#include "satisfiability/vorant/mod.hpp"

namespace zun::host {

bool refuted_by_propagation(const satisfiability::Challenge& challenge) {
  return vorant::refuted_by_propagation(challenge);
}

} // namespace zun::host
