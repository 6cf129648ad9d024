// Reading solver settings out of the hyperparameter map.
#pragma once

#include <optional>
#include <string_view>

#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

// What a key holds: absent, present but not a number, or a number (converted to double: a float
// unchanged, an integer rounded to the nearest double).
struct HyperparameterLookup {
  bool present = false;
  std::optional<double> number;
};

inline HyperparameterLookup lookup_hyperparameter(const OptionalHyperparameters& hyperparameters,
                                                  std::string_view key) {
  if (!hyperparameters)
    return {};
  const auto found = hyperparameters->find(key);
  if (found == hyperparameters->end())
    return {};
  const nlohmann::json& value = found->second;
  if (value.is_number_unsigned())
    return {true, static_cast<double>(value.get<std::uint64_t>())};
  if (value.is_number_integer())
    return {true, static_cast<double>(value.get<std::int64_t>())};
  if (value.is_number_float())
    return {true, value.get<double>()};
  return {true, std::nullopt};
}

} // namespace zun::vorant
