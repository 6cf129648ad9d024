// A sweep: the cases of a plan's shard, run by a pool of runner processes, one JSON line per
// finished run appended to a results file as soon as it is known.
//
// Each case runs in a runner process forked for it: the runner generates or reads the instance,
// runs it through run_challenge (which forks the plug-in's worker from the runner) or runs the
// contender, and sends the record back on a pipe. The sweeping process itself stays
// single-threaded and small, so forking from it is safe and reading instances runs in parallel
// too. Cases are computed from their numbers as the pool takes them, so the sweep of a plan of
// any size starts at once and holds only the records of its results file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/text_stream.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/portfolio.hpp"
#include "runtime/run_challenge.hpp"
#include "sweep/plan.hpp"
#include "sweep/results.hpp"
#include "sweep/sweep_header.hpp"

namespace zun::host {

// A case as the results file identifies it; sha256 is the file's (empty for a generated case,
// or for a file that could not be read).
results::CaseKey case_key(const SweepPlan& plan, const SweepCase& sweep_case,
                          const std::string& sha256);

// A results file as a sweep reads it before appending to it. A torn last line (what a killed
// sweep leaves behind) is dropped (valid_bytes ends before it), not an error. Any other line
// that is not a record is an error.
struct ResultsFile {
  bool exists = false;
  std::vector<results::RunRecord> runs;        // the complete records, lightened (summary fields)
  std::map<results::CaseKey, bool> cases;      // the cases among them, and whether solved
  std::map<std::string, std::string> file_sha; // instance path -> SHA-256 of its recorded runs
  std::uint64_t valid_bytes = 0;               // length of the part to keep
  std::uint64_t dropped_bytes = 0;             // length of a half-written last line
  bool needs_newline = false;                  // the kept part ends in a record without newline
  bool malformed = false;                      // a line other than the last is not a record
  std::string error;                           // "NAME:LINE: what is wrong", or why unreadable
};
ResultsFile read_results_file(const std::string& path);

struct SweepOptions {
  RunOptions run;         // fuel, hyperparameters, timeout of every run
  unsigned jobs = 1;      // job slots: runs at once, a portfolio's workers each holding one
  unsigned portfolio = 0; // workers of each plug-in case, a portfolio (portfolio.hpp); 0: one run
  // Restarts of each plug-in case (restarts.hpp): its runs go on through the case's sequence of
  // seeds while the timeout and the fuel limit leave room; a portfolio's workers each through
  // their own.
  std::optional<PortfolioRestarts> restarts;
  // The seed a plug-in run takes instead of the case's (which still makes a generated instance):
  // zun check repeats a portfolio's worker alone on its own seed.
  std::optional<satisfiability::Seed> run_seed;
  std::string out;           // results file; empty: keep the records in memory only
  bool resume = false;       // out may exist: skip its cases and append to it
  bool progress = false;     // a progress line on standard error, rewritten in place
  std::string plugin_sha256; // of the plug-in, recorded with its runs and checked on resume
  InputLimits input_limits;  // of every formula file read
  // Where and when the sweep runs: written into out before the first record it appends.
  std::optional<results::SweepHeader> header;
  bool plain_input = false; // contenders get plain DIMACS copies of the files (plain_copies.hpp)
};

// The settings a plug-in run's record holds and a resume must repeat: another value of any
// would mix two sweeps in one file. In the order a resume checks them.
enum class SweepSetting { fuel, hyperparameters, plugin, portfolio, restarts, timeout };
inline constexpr SweepSetting sweep_settings[] = {
    SweepSetting::fuel,      SweepSetting::hyperparameters, SweepSetting::plugin,
    SweepSetting::portfolio, SweepSetting::restarts,        SweepSetting::timeout};

// What stopped a sweep, if anything.
enum class SweepFault {
  none,
  results_in_the_way, // the results file holds runs and resume was not asked for
  results_malformed,  // the results file has a line that is not a record
  results_mismatch,   // resume asked for, but the file's runs had other settings
  results_locked,     // another sweep is appending to the results file
  results_not_a_file, // the results file is a device, FIFO, folder, ...
  results_io,         // the results file cannot be read, opened or written
};

struct SweepResult {
  SweepFault fault = SweepFault::none;
  std::vector<results::RunRecord> runs; // earlier records, then the new ones known written
  std::uint64_t cases = 0;              // cases of the shard
  std::uint64_t skipped = 0;            // of them, already in the results file
  std::uint64_t ran = 0;                // runs finished and recorded now
  std::vector<std::string> failures;    // cases whose runner gave no record, and why
  std::vector<std::string> notes;       // instance files changed since their recorded runs
  std::string error;                    // what stopped it, when fault is not none
  int stopped_by = 0; // the signal of a stop request (stop_request.hpp) that ended the sweep:
                      // no case was started after it, and the runs going on were ended
                      // without a record (a later --resume runs them)
};

// The record of one case, run here (in the caller's process: the plug-in's worker or the
// contender is forked from it). sha256 as for case_key. A contender of a file case is handed
// contender_path instead of the file when that is given (a plain copy).
results::RunRecord run_case_record(const PluginLibrary* plugin, const SweepPlan& plan,
                                   const SweepCase& sweep_case, const std::string& sha256,
                                   const SweepOptions& options,
                                   const std::string& contender_path = "");

// A stop request ends the sweep early (stopped_by); every line written is a whole record.
// Runs the shard's cases not yet in the results file (a contender that takes no {seed} on a file
// on its first seed alone: it would give the same run on every seed); plan_cases(plan) must be
// known, and plugin given when a solver of the plan is the plug-in. Without resume an existing
// non-empty file is an error (nothing is overwritten or mixed). The file is locked (flock) while
// the sweep appends to it. Throws std::system_error when no runner can be started.
SweepResult run_sweep(const PluginLibrary* plugin, const SweepPlan& plan, const Shard& shard,
                      const SweepOptions& options);

} // namespace zun::host
