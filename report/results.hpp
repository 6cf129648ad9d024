// Run results as JSON lines: one object per run, with the fields `zun solve --json` prints plus
// the run's seed and difficulty (as `zun bench --out` writes them), and where the sweep records
// them the solver, the instance file, its family, the resources used and the provenance.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace zun::report {

struct RunRecord {
  std::string outcome;                              // "solved", "unsolved", "fuel_exhausted", ...
  std::uint64_t num_variables = 0;                  // difficulty: variables
  std::uint32_t clauses_per_thousand_variables = 0; // difficulty: density
  std::string seed;                                 // as written (a number or a text)
  double wall_seconds = 0;                          // wall time of the run
  std::optional<std::uint64_t> saves;               // optional fields: absent or null when the
  std::optional<std::uint64_t> fuel_used;           //   run could not report them
  std::optional<std::int64_t> fuel_remaining;
  std::optional<std::uint64_t> signature;
  std::optional<std::int64_t> memory_current;
  std::optional<std::int64_t> memory_total;
  std::optional<std::int64_t> memory_max;
  std::optional<std::int64_t> fuel_budget;    // the host's budget of the run
  bool hyperparameters_recorded = false;      // the line names its hyperparameters (or null)
  std::optional<std::string> hyperparameters; //   and these are they
  bool generated = false;            // a generated instance: the line names its density itself
  bool unsatisfiable = false;        // the host refuted the formula (cleaning and unit propagation)
  std::optional<std::string> solver; // contender name; absent means the plug-in
  std::optional<std::string> instance;        // where the formula came from (a path for files)
  std::optional<std::string> instance_sha256; // of the instance file's bytes
  std::optional<std::string> family;          // folder relative to the sweep's common root
  std::optional<double> cpu_seconds;          // user + system time of the run's process
  std::optional<std::uint64_t> max_rss_bytes; // its peak resident memory
  std::optional<double> timeout;              // the wall-time limit of the run, in seconds
  std::optional<std::uint64_t> jobs;          // runs the sweep ran at once
  std::optional<std::string> zun_version;     // the host that ran it
  std::optional<std::string> plugin_sha256;   // of the plug-in library's bytes
  std::optional<std::string> date;            // when the run was made (ISO 8601)
  std::optional<std::string> cpu_model;       // the machine that ran it: "machine": {cpu_model,
  std::optional<std::uint64_t> cores;         //   cores, memory_bytes}
  std::optional<std::uint64_t> memory_bytes;

  bool solved() const { return outcome == "solved"; }
};

struct Results {
  std::vector<RunRecord> runs;
  std::string error; // "NAME:LINE: what is wrong" when the text could not be read
};

// Reads every non-blank line of input as one run; name labels the error messages. Fields beyond
// the ones above are ignored, so lines from newer tools still read. A line without
// clauses_per_thousand_variables (a run of a formula file) takes its density from num_clauses:
// 1000 x num_clauses / num_variables, rounded to the nearest.
Results read_results(std::istream& input, const std::string& name);

} // namespace zun::report
