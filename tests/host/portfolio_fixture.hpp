// What the portfolio and restarts tests share: each plug-in loaded once for the test program,
// and the two-unit challenge whose all-true assignment satisfies it and all-false does not.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/plugin_library.hpp"

namespace zun::host {

inline const PluginLibrary& loaded_plugin(const char* path) {
  static std::map<std::string, std::unique_ptr<PluginLibrary>> loaded;
  auto& slot = loaded[path];
  if (!slot)
    slot = PluginLibrary::load(path);
  return *slot;
}

inline satisfiability::Challenge two_units() {
  satisfiability::Challenge challenge;
  challenge.num_variables = 2;
  challenge.clauses = {{1}, {2}};
  return challenge;
}

} // namespace zun::host
