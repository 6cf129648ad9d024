// The HTML report of a results file: one self-contained page (inline SVG, style and a few lines
// of script, nothing fetched) with the solve rate against clauses per variable for each size, a
// cactus plot of runs solved against wall time and one against fuel, and a table per difficulty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/results.hpp"

namespace zun::report {

// Reads the JSON lines at input_path and writes the page to output_path (through a temporary
// file beside it, so a failure leaves no half-written page). Nothing on success, else the error.
std::optional<std::string> write_report(const std::filesystem::path& input_path,
                                        const std::filesystem::path& output_path);

// The runs of one difficulty, summed up. Medians are results::percentile's (nearest rank: the
// lower middle value), so each is a value some run really had.
struct DifficultySummary {
  std::uint64_t num_variables = 0;
  std::uint32_t clauses_per_thousand_variables = 0;
  std::uint64_t runs = 0;
  std::uint64_t solved = 0;
  double median_wall_seconds = 0;
  std::optional<std::uint64_t> median_fuel_used; // over the runs that report fuel
  std::optional<std::int64_t> peak_memory;       // largest memory max of any run
  std::map<std::string, std::uint64_t> outcomes; // runs per outcome text

  double solve_rate() const { return runs == 0 ? 0 : double(solved) / double(runs); }
};

// One summary per difficulty, by num_variables, then by density.
std::vector<DifficultySummary> summarize(const std::vector<results::RunRecord>& runs);

// The whole page; title names the results in the heading.
std::string render_report(const std::vector<results::RunRecord>& runs, std::string_view title);

} // namespace zun::report
