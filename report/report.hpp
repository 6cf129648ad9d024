// The HTML report of one or more results files: one self-contained page (inline SVG, style and
// a few lines of script, nothing fetched) that draws every configuration (solver,
// hyperparameters and fuel budget) of the runs together. It opens with the provenance, then the
// cactus plots of instances (one per family group), the run-time distribution over all runs, a
// scatter of two configurations' times, the solve rate against density for generated instances
// and runs solved against fuel; then the scores per instance (virtual best solver, unique
// solves), run-time distributions of instances run on many seeds, and tables per family (counts
// and PAR-2), per generated difficulty and per instance. Every chart can be saved as an SVG.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/result.hpp"
#include "report/provenance.hpp"
#include "report/run_set.hpp"

namespace zun::report {

struct ReportRequest {
  std::vector<std::string> inputs;     // JSON-lines results files and folders of them, in order
  std::optional<std::string> scatter;  // "A,B": configuration numbers (from 1) or labels
  bool csv = false;                    // the per-run table too
  std::optional<unsigned> group_depth; // families grouped by their first K folders
  unsigned jobs = 1;                   // files read at once
};

// A chart as a file of its own.
struct Figure {
  std::string file_name; // "cactus-all.svg", "scatter-vorant-cadical.svg", ...
  std::string svg;       // a standalone SVG document
};

// The page, its charts as figures and (when asked for) the writer of the CSV file. A case that
// several files hold counts once (results::FirstOfCase), and the page says how many repeats it
// dropped.
struct ReportTexts {
  std::string page;
  std::vector<std::string> notes; // what reading left out: torn last lines, repeated cases
  std::vector<Figure> figures;
  // Writes the CSV file's text on out as it reads the files again (the bytes read the first time,
  // so a shard still written to adds nothing): a row needs its configuration's label and its
  // verdict, known once every run is read, and its record's fields, which are not held. False
  // when writing fails, or, with why set, when the files no longer hold the runs read.
  std::function<bool(std::FILE* out, std::string& why)> write_csv;
};
// The report of the request's files, or a failure (bad input) saying why they hold none: one
// cannot be read, none holds a run, or --scatter names no two configurations.
Result<ReportTexts> make_report(const ReportRequest& request);

// The two configurations of the scatter: by default the two with the most instances in common
// (the first such pair; nothing when there are fewer than two configurations), else the ones
// `choice` names, or a failure (bad input) saying why it names no two.
using ScatterPair = std::optional<std::pair<std::size_t, std::size_t>>;
Result<ScatterPair> choose_scatter(const RunSet& set, const std::optional<std::string>& choice);

// Per-instance rows beyond this are counted, not listed (the CSV file has every run): a table of
// 5000 rows alone took headless Chromium 1.3 s to lay out, one of 1000 rows 0.3 s.
constexpr std::size_t max_instance_rows = 1000;

// How the page draws its charts.
struct PageOptions {
  std::optional<std::pair<std::size_t, std::size_t>> scatter;
  std::optional<unsigned> group_depth;
};

// The whole page and its charts as figures; title names the results in the heading.
struct Page {
  std::string html;
  std::vector<Figure> figures;
};
Page render_report(const RunSet& set, const std::string& title, const Sources& sources,
                   const PageOptions& options);

} // namespace zun::report
