/*
 * Turns a record's key back into its case number by looking its parts up in maps built once from
 * the plan. place resolves solver and instance, number adds the seed, and a part the plan lacks
 * gives nothing. The plan is held by reference and must outlive the object, unchanged, since the
 * maps store indices into its lists.
 */
#include "sweep/case_numbers.hpp"

namespace zun::host {

std::optional<std::uint64_t> decimal_seed_of(const std::string& hex) {
  if (hex.size() != 64 || hex.find_first_not_of('0', 16) != std::string::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  // Digits 02 01 followed by zeros are byte 0 = 2 and byte 1 = 1, so the loop ends with 1 * 256 +
  // 2 = 258. Uppercase digits are refused.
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
  // emplace keeps the first index when a path is listed twice.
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

std::optional<CaseNumbers::Place> CaseNumbers::place(const results::CaseKey& key) const {
  const auto solver = solvers_.find(key.solver);
  if (solver == solvers_.end())
    return std::nullopt;
  if (key.instance.empty()) {
    const auto found = difficulties_.find({key.num_variables, key.clauses_per_thousand_variables});
    if (found == difficulties_.end())
      return std::nullopt;
    return Place{found->second, solver->second};
  }
  const auto file = file_index(key.instance);
  if (!file)
    return std::nullopt;
  // Files are numbered after the difficulties: with 3 difficulties, file 1 is instance 4.
  return Place{plan_.difficulties.size() + *file, solver->second};
}

std::optional<std::uint64_t> CaseNumbers::number(const Place& place, std::uint64_t k) const {
  if (k < plan_.first_seed || k > plan_.last_seed)
    return std::nullopt;
  // The seed goes in as an offset: in a plan of seeds 5 to 9, k = 7 is 2. The range check above
  // keeps the subtraction from wrapping.
  return case_number(plan_, place.instance, k - plan_.first_seed, place.solver);
}

std::optional<std::uint64_t> CaseNumbers::number(const results::CaseKey& key) const {
  const auto seed = decimal_seed_of(key.seed);
  const auto place = this->place(key);
  if (!seed || !place)
    return std::nullopt;
  return number(*place, *seed);
}

} // namespace zun::host
