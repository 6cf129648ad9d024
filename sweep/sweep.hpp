// A sweep: every seed of a range on every difficulty of a grid, run by a pool of runner
// processes, one JSON line per finished run appended to a results file as soon as it is known.
//
// Each case runs in a runner process forked for it: the runner generates the instance, runs it
// through run_challenge (which forks the plug-in's worker from the runner), and sends the
// record back on a pipe. The sweeping process itself stays single-threaded and small, so
// forking from it is safe and generation runs in parallel too.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/run_challenge.hpp"
#include "sweep/results.hpp"

namespace zun::host {

// Seeds first_seed..last_seed (decimal seeds: bytes 0 to 7 hold k little-endian, the rest zero)
// on each difficulty, in the order given.
struct SweepPlan {
  std::uint64_t first_seed = 0;
  std::uint64_t last_seed = 0;
  std::vector<satisfiability::Difficulty> difficulties;
};

// Cases index, index + count, index + 2 count, ... of the plan (0 <= index < count).
struct Shard {
  std::uint64_t index = 0;
  std::uint64_t count = 1;
};

struct SweepCase {
  satisfiability::Seed seed;
  satisfiability::Difficulty difficulty;
};

// The plan's cases of the shard, difficulty by difficulty, each with every seed in turn:
// case number d * seeds + s is seed first_seed + s on difficulty d.
std::vector<SweepCase> sweep_cases(const SweepPlan& plan, const Shard& shard);

// A case as the results file identifies it.
results::CaseKey case_key(const SweepCase& sweep_case);

// A results file as --resume reads it. A last line without its newline that does not read as a
// record is what a killed sweep leaves behind: it is dropped (valid_bytes ends before it), not
// an error. Any other line that is not a record is an error.
struct ResultsFile {
  bool exists = false;
  std::vector<results::RunRecord> runs; // the complete records, in file order
  std::set<results::CaseKey> cases;     // the cases among them (records with a readable seed)
  std::uint64_t valid_bytes = 0;        // length of the part to keep
  std::uint64_t dropped_bytes = 0;      // length of a half-written last line
  bool needs_newline = false;           // the kept part ends in a record without its newline
  bool malformed = false;               // a line other than the last is not a record
  std::string error;                    // "NAME:LINE: what is wrong", or why it cannot be read
};
ResultsFile read_results_file(const std::string& path);

struct SweepOptions {
  RunOptions run;        // fuel, hyperparameters, timeout of every run
  unsigned jobs = 1;     // runner processes at once (at least 1)
  std::string out;       // results file; empty: keep the records in memory only
  bool resume = false;   // out may exist: skip its cases and append to it
  bool progress = false; // a progress line on standard error, rewritten in place
};

// What stopped a sweep, if anything.
enum class SweepFault {
  none,
  results_in_the_way, // the results file holds runs and resume was not asked for
  results_malformed,  // the results file has a line that is not a record
  results_mismatch,   // resume asked for, but the file's runs had another budget or hyperparameters
  results_io,         // the results file cannot be read, opened or written
};

struct SweepResult {
  SweepFault fault = SweepFault::none;
  std::vector<results::RunRecord> runs; // every record of the results: earlier ones, then new
  std::uint64_t cases = 0;              // cases of the shard
  std::uint64_t skipped = 0;            // of them, already in the results file
  std::uint64_t ran = 0;                // runs finished and recorded now
  std::vector<std::string> failures;    // cases whose runner gave no record, and why
  std::string error;                    // what stopped it, when fault is not none
  int stopped_by = 0; // the signal of a stop request (stop_request.hpp) that ended the sweep:
                      // no case was started after it, and the runs going on were ended
                      // without a record (a later --resume runs them)
};

// Runs the cases not yet in the results file. Without resume an existing non-empty file is an
// error (nothing is overwritten or mixed). A stop request ends the sweep early (stopped_by);
// every line written is a whole record. Throws std::system_error when no runner can be
// started.
SweepResult run_sweep(const PluginLibrary& plugin, const std::vector<SweepCase>& cases,
                      const SweepOptions& options);

} // namespace zun::host
