// The HTML report of one or more results files: one self-contained page (inline SVG, style and
// a few lines of script, nothing fetched) that draws every configuration (solver,
// hyperparameters and fuel budget) of the runs together. It opens with the provenance, then the
// cactus plots (one per family group), a scatter of two configurations' times, the solve rate
// against density for generated instances and runs solved against fuel, and ends with tables
// per family (counts and PAR-2), per generated difficulty and per instance.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/provenance.hpp"
#include "report/run_set.hpp"

namespace zun::report {

struct ReportRequest {
  std::vector<std::string> inputs;    // JSON-lines results files, read in this order
  std::optional<std::string> scatter; // "A,B": configuration numbers (from 1) or labels
  bool csv = false;                   // the per-run table too
};

// The page and (when asked for) the CSV text of the results files, or why the files hold no
// report: one cannot be read, none holds a run, or --scatter names no two configurations. A case
// that several files hold counts once (results::FirstOfCase), and the page says how many repeats
// it dropped.
struct ReportTexts {
  std::string page;
  std::string csv;
  std::string error;
  std::vector<std::string> notes; // what reading left out: torn last lines, repeated cases
};
ReportTexts make_report(const ReportRequest& request);

// The two configurations of the scatter: by default the first two, else the ones `choice`
// names. Nothing when there are fewer than two configurations.
struct ScatterChoice {
  std::optional<std::pair<std::size_t, std::size_t>> pair;
  std::string error; // why `choice` names no two configurations
};
ScatterChoice choose_scatter(const RunSet& set, const std::optional<std::string>& choice);

// Per-instance rows beyond this are counted, not listed (the CSV file has every run): a table of
// 5000 rows alone took headless Chromium 1.3 s to lay out, one of 1000 rows 0.3 s.
constexpr std::size_t max_instance_rows = 1000;

// The whole page; title names the results in the heading.
std::string render_report(const RunSet& set, const std::string& title, const Sources& sources,
                          std::optional<std::pair<std::size_t, std::size_t>> scatter);

} // namespace zun::report
