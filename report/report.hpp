// The HTML report of one or more results files: one self-contained page (inline SVG, style and
// a few lines of script, nothing fetched) that draws every configuration (solver,
// hyperparameters and fuel budget) of the runs together. It opens with the provenance, then the
// cactus plots (one per family group), a scatter of two configurations' times, the solve rate
// against density for generated instances and runs solved against fuel, and ends with tables
// per family (counts and PAR-2), per generated difficulty and per instance.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/provenance.hpp"
#include "report/run_set.hpp"

namespace zun::report {

struct ReportOptions {
  std::vector<std::filesystem::path> inputs; // JSON-lines results files, read in this order
  std::filesystem::path output;              // the page
  std::optional<std::filesystem::path> csv;  // the per-run table, when wanted
  std::optional<std::string> scatter;        // "A,B": configuration numbers (from 1) or labels
};

// Reads the inputs and writes the page (and the CSV file), each through a temporary file beside
// it, so a failure leaves no half-written file. Nothing on success, else the error; an error
// that starts with "cannot write " is the output's, any other the input's.
std::optional<std::string> write_report(const ReportOptions& options);

// The two configurations of the scatter: by default the first two, else the ones `choice`
// names. Nothing when there are fewer than two configurations.
struct ScatterChoice {
  std::optional<std::pair<std::size_t, std::size_t>> pair;
  std::string error; // why `choice` names no two configurations
};
ScatterChoice choose_scatter(const RunSet& set, const std::optional<std::string>& choice);

// Per-instance rows beyond this are counted, not listed (the CSV file has every run).
constexpr std::size_t max_instance_rows = 5000;

// The whole page; title names the results in the heading.
std::string render_report(const RunSet& set, const std::string& title, const Sources& sources,
                          std::optional<std::pair<std::size_t, std::size_t>> scatter);

} // namespace zun::report
