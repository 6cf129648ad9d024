// The hyperparameters vorant reads, one row a key: each a JSON number, a fuel budget its search
// is sized by. A path reads the first row of its own and, when that key is absent, the row's
// fallback; a key present but not a number gives the path's default, and its fallback is not
// consulted. The budget lookups, the host's plan and warnings and `zun help` all read this table.
#pragma once

#include <string_view>

#include "satisfiability/vorant/constants.hpp"
#include "satisfiability/vorant/run_report.hpp"

namespace zun::vorant {

struct HyperparameterKey {
  std::string_view key;
  SearchPath path;           // whose fuel budget it sets
  double default_budget;     // the path's budget when no key of it gives a number
  std::string_view fallback; // the key read instead when this one is absent; empty: none
  std::string_view help;     // what it sets, as zun help says it
};

inline constexpr HyperparameterKey hyperparameter_keys[] = {
    {"max_fuel_high",
     SearchPath::dense,
     dense_default_fuel_budget,
     {},
     "fuel budget of the dense path (clause density at least 4.22)"},
    {"max_fuel_low", SearchPath::sparse, sparse_default_fuel_budget, "max_fuel",
     "fuel budget of the sparse path (density below 4.22)"},
    {"max_fuel",
     SearchPath::sparse,
     sparse_default_fuel_budget,
     {},
     "the sparse path's budget when max_fuel_low is absent"},
};

// The row of a key, or nullptr when vorant does not read it.
constexpr const HyperparameterKey* find_hyperparameter_key(std::string_view key) {
  for (const HyperparameterKey& row : hyperparameter_keys)
    if (row.key == key)
      return &row;
  return nullptr;
}

// The key a path reads first.
constexpr const HyperparameterKey& budget_key(SearchPath path) {
  for (const HyperparameterKey& row : hyperparameter_keys)
    if (row.path == path)
      return row;
  return hyperparameter_keys[0]; // every path has a row (checked below)
}

// The lookups follow one fallback: a fallback has none of its own, and is a key of the table
// on the same path.
constexpr bool fallbacks_are_one_step() {
  for (const HyperparameterKey& row : hyperparameter_keys) {
    if (row.fallback.empty())
      continue;
    const HyperparameterKey* fallback = find_hyperparameter_key(row.fallback);
    if (!fallback || !fallback->fallback.empty() || fallback->path != row.path)
      return false;
  }
  return true;
}
static_assert(fallbacks_are_one_step());
static_assert(budget_key(SearchPath::dense).path == SearchPath::dense);
static_assert(budget_key(SearchPath::sparse).path == SearchPath::sparse);

} // namespace zun::vorant
