// The table people read at the end of a sweep: one row per difficulty, from the run records of
// a JSON-lines results file (what `zun bench --out` and `zun solve --json` write).
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "report/results.hpp"

namespace zun::host {

// The runs of one difficulty. Percentiles are nearest-rank: the p-th percentile of n sorted
// values is the value at rank ceil(p n / 100), so the median is the lower middle value and
// every figure is one some run really had.
struct SummaryRow {
  std::uint64_t num_variables = 0;
  std::uint32_t clauses_per_thousand_variables = 0;
  std::uint64_t runs = 0;
  std::uint64_t solved = 0;
  double median_wall_seconds = 0; // over every run
  double p90_wall_seconds = 0;
  std::optional<std::uint64_t> median_fuel_used; // over the runs that report fuel used
  std::optional<std::uint64_t> p90_fuel_used;
  std::optional<std::int64_t> peak_memory; // largest memory max of any run that reports it
  std::uint64_t fuel_exhausted = 0;
  std::uint64_t crashed = 0;

  double solve_rate() const { return runs == 0 ? 0 : double(solved) / double(runs); }
};

// One row per difficulty, by num_variables, then by density.
std::vector<SummaryRow> summarize_runs(const std::vector<report::RunRecord>& runs);

// The rows as an aligned text table with a header line; "no runs\n" when there are none.
std::string summary_table(const std::vector<SummaryRow>& rows);

// Reads JSON lines from input (name labels errors) and returns the table text, or the error.
struct SummaryText {
  std::string table;
  std::string error; // "NAME:LINE: what is wrong" when the records could not be read
};
SummaryText summarize_results(std::istream& input, const std::string& name);

} // namespace zun::host
