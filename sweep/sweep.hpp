// A sweep: the cases of a plan's shard, run by a pool of runner processes, one JSON line per
// finished run appended to a results file as soon as it is known.
//
// Each case runs in a runner process of a fork server made before the results file is read (a
// runner takes one case after another): the runner generates or reads the instance, runs it
// through run_challenge (which forks the plug-in's worker from the runner) or runs the
// contender, and sends the record back on a pipe. The sweeping process itself stays
// single-threaded; reading instances runs in parallel. Cases are computed from their numbers as the
// pool takes them, and the sweep keeps of its records only the summary's totals and the numbers of
// the cases held, so a plan of any size starts at once and a run's cost does not grow with the
// file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/text_stream.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/portfolio.hpp"
#include "runtime/run_challenge.hpp"
#include "sweep/plan.hpp"
#include "sweep/results.hpp"
#include "sweep/results_appender.hpp"
#include "sweep/summary.hpp"
#include "sweep/sweep_header.hpp"

namespace zun::host {

// A case as the results file identifies it; sha256 is the file's (empty for a generated case,
// or for a file that could not be read).
results::CaseKey case_key(const SweepPlan& plan, const SweepCase& sweep_case,
                          const std::string& sha256);

enum class ProgressForm {
  none,
  terminal, // one line rewritten in place
  plain,    // a line every half minute (progress_line.hpp)
};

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
  std::string out;     // results file; empty: none, the summary's totals only
  bool resume = false; // out may exist: skip its cases and append to it
  ProgressForm progress = ProgressForm::none; // on standard error
  bool keep_runs = false;    // keep the records themselves (for the instance table), not only
                             // the summary's totals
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

struct SweepResult {
  SweepFault fault = SweepFault::none;
  results::SummaryTotals totals;        // of the earlier records, then the new ones written
  std::vector<results::RunRecord> runs; // with keep_runs: those records, lightened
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
// contender_path instead of the file when that is given (a plain copy). A failure when the case
// has no record (a contender's temporary file that cannot be written).
Result<results::RunRecord> run_case_record(const PluginLibrary* plugin, const SweepPlan& plan,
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
