// What zun solve prints about one run: SAT competition style for people and scripts that read
// that, or one JSON object.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/run_challenge.hpp"
#include "sweep/run_record.hpp"

namespace zun::cli {

using host::RunContext;

struct HumanOutput {
  bool quiet = false;              // only the s line and, for a solution, the v lines
  bool verbose = false;            // also the bundled solver's plan (path, budget, flip limit)
  bool witness = true;             // the v lines of a solution
  bool refutation_skipped = false; // the host could not try to refute the formula
  std::string portfolio;           // for a portfolio run, what ran and who won (a 'c' line)
  std::string restarts;            // for restarts, the runs and the one reported (a 'c' line)
};

// 'c' comment lines (provenance, outcome, saves, fuel, signature, memory counters, wall time,
// why the run is unknown), then "s SATISFIABLE" with 'v' lines of the solution,
// "s UNSATISFIABLE" or "s UNKNOWN".
void print_human(std::FILE* out, const RunContext& context, const host::RunResult& result,
                 const HumanOutput& options);

// 1e10, 1.25e10, 3e6, 250000: a number as people write a budget, exact to the double.
std::string compact_number(double value);

// The v lines of a solution, "v 1 -2 ... 0", wrapped below 80 columns.
void print_values(std::FILE* out, const std::vector<std::uint8_t>& variables);

// One JSON object on one line.
void print_json(std::FILE* out, const RunContext& context, const host::RunResult& result);

} // namespace zun::cli
