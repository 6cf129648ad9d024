#include "sweep/case_numbers.hpp"

namespace zun::host {

std::optional<std::uint64_t> decimal_seed_of(const std::string& hex) {
  if (hex.size() != 64 || hex.find_first_not_of('0', 16) != std::string::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  for (int i = 15; i >= 0; i -= 2) { // byte 7 first: the number is little-endian
    std::uint64_t byte = 0;
    for (const char digit :
         {hex[static_cast<std::size_t>(i - 1)], hex[static_cast<std::size_t>(i)]}) {
      if (digit >= '0' && digit <= '9')
        byte = byte * 16 + static_cast<std::uint64_t>(digit - '0');
      else if (digit >= 'a' && digit <= 'f')
        byte = byte * 16 + static_cast<std::uint64_t>(digit - 'a' + 10);
      else
        return std::nullopt;
    }
    value = (value << 8) | byte;
  }
  return value;
}

CaseNumbers::CaseNumbers(const SweepPlan& plan) : plan_(plan) {
  for (std::size_t d = 0; d < plan.difficulties.size(); ++d)
    difficulties_.emplace(std::pair{plan.difficulties[d].num_variables,
                                    plan.difficulties[d].clauses_per_thousand_variables},
                          d);
  for (std::size_t f = 0; f < plan.files.size(); ++f)
    files_.emplace(plan.files[f].path, f);
  for (std::size_t v = 0; v < plan.solvers.size(); ++v)
    solvers_.emplace(plan.solvers[v].name, v);
}

std::optional<std::size_t> CaseNumbers::file_index(const std::string& path) const {
  const auto found = files_.find(path);
  if (found == files_.end())
    return std::nullopt;
  return found->second;
}

std::optional<std::uint64_t> CaseNumbers::number(const results::CaseKey& key) const {
  const auto seed = decimal_seed_of(key.seed);
  const auto solver = solvers_.find(key.solver);
  if (!seed || solver == solvers_.end() || *seed < plan_.first_seed || *seed > plan_.last_seed)
    return std::nullopt;
  std::uint64_t instance = 0;
  if (key.instance.empty()) {
    const auto found = difficulties_.find({key.num_variables, key.clauses_per_thousand_variables});
    if (found == difficulties_.end())
      return std::nullopt;
    instance = found->second;
  } else {
    const auto file = file_index(key.instance);
    if (!file)
      return std::nullopt;
    instance = plan_.difficulties.size() + *file;
  }
  return case_number(plan_, instance, *seed - plan_.first_seed, solver->second);
}

} // namespace zun::host
