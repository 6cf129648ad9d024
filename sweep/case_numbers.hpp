// The number of a plan's case from its key (results::CaseKey), the inverse of case_at: a record
// is placed among the cases without walking the plan, so a file of millions of runs is matched
// to its sweep as fast as it is read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "sweep/plan.hpp"
#include "sweep/results.hpp"

namespace zun::host {

// The decimal seed k of a seed's 64 hex digits (bytes 0 to 7 hold k little-endian, the rest are
// zero); nothing for a seed of another form.
std::optional<std::uint64_t> decimal_seed_of(const std::string& hex);

class CaseNumbers {
public:
  explicit CaseNumbers(const SweepPlan& plan);
  // The case's number, or nothing when the key is no case of the plan (another solver, instance
  // or seed). A file's key names its path; its SHA-256 is not looked at here.
  std::optional<std::uint64_t> number(const results::CaseKey& key) const;
  // The instance (numbered as case_number numbers them) and solver of a key, whatever its seed.
  struct Place {
    std::uint64_t instance = 0;
    std::uint64_t solver = 0;
  };
  std::optional<Place> place(const results::CaseKey& key) const;
  // The number of the case at place with decimal seed k, or nothing when k is no seed of the plan.
  std::optional<std::uint64_t> number(const Place& place, std::uint64_t k) const;
  // The index into plan.files of a file case's path, when it is one of the plan's.
  std::optional<std::size_t> file_index(const std::string& path) const;

private:
  const SweepPlan& plan_;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint64_t> difficulties_;
  std::unordered_map<std::string, std::size_t> files_;
  std::unordered_map<std::string, std::uint64_t> solvers_;
};

} // namespace zun::host
