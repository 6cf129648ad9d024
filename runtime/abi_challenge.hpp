// A challenge as the plug-in ABI sees it: zun_clause records pointing into the host's own clause
// storage, which must outlive the view.
#pragma once

#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "zun/plugin.h"

namespace zun::host {

class AbiChallenge {
public:
  explicit AbiChallenge(const satisfiability::Challenge& challenge);
  AbiChallenge(satisfiability::Challenge&&) = delete; // the records would point into a temporary
  // Moving keeps the records where they are, so the view stays valid; a copy would not.
  AbiChallenge(AbiChallenge&&) = default;
  AbiChallenge(const AbiChallenge&) = delete;
  AbiChallenge& operator=(const AbiChallenge&) = delete;

  const zun_challenge& view() const { return view_; }

private:
  std::vector<zun_clause> records_;
  zun_challenge view_{};
};

} // namespace zun::host
