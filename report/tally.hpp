// The figures of a group of runs: counts per verdict, the PAR-2 score and the median wall time.
// Percentiles are nearest-rank (the value at rank ceil(p n / 100) of the sorted values), so the
// median is the lower middle value and every figure is one some run really had.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "report/run_set.hpp"

namespace zun::report {

struct Tally {
  std::uint64_t runs = 0;
  std::uint64_t solved = 0;
  std::uint64_t unsatisfiable = 0; // proved
  std::uint64_t timed_out = 0;
  std::uint64_t fuel_exhausted = 0;
  std::uint64_t crashed = 0;
  std::uint64_t wrong = 0;
  std::uint64_t invalid_input = 0;
  // The mean wall time with 2 x timeout for every run neither solved nor proved unsatisfiable;
  // only when every run had a timeout.
  std::optional<double> par2;
  std::optional<double> median_wall_seconds;     // none for no runs
  std::optional<std::uint64_t> median_fuel_used; // over the runs that report fuel used
  std::optional<std::uint64_t> peak_memory;      // largest memory max of any run

  std::uint64_t decided() const { return solved + unsatisfiable; }
};

Tally tally(const std::vector<const Run*>& runs);

// The p-th percentile of values by nearest rank (values not empty; sorts them).
template <class T> T percentile(std::vector<T>& values, unsigned percent) {
  std::sort(values.begin(), values.end());
  const std::uint64_t rank = std::max<std::uint64_t>(1, (percent * values.size() + 99) / 100);
  return values[rank - 1];
}

} // namespace zun::report
