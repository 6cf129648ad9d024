// One run of the plug-in as a run record: the fields `zun solve --json` prints, and so every line
// of `zun bench --out` (which adds the run's case: seed, difficulty or file, and solver).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/portfolio.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/search_plan.hpp"
#include "sweep/results.hpp"

namespace zun::host {

struct RunContext {
  std::string instance;                       // where the challenge came from
  std::string plugin;                         // the plug-in's path
  std::optional<std::string> hyperparameters; // the text handed to the plug-in, if any
  std::uint64_t num_variables = 0;
  std::uint64_t num_clauses = 0;
  bool unsatisfiable = false;               // cleaning and unit propagation derive an empty clause
  std::optional<double> timeout;            // the run's time limit, if it had one
  std::optional<std::string> plugin_sha256; // of the plug-in file's bytes
  std::optional<std::uint32_t> abi_version; // the ABI version the plug-in speaks
  std::optional<SearchPlan> search;         // the bundled solver's plan (search_plan.hpp)
  std::optional<results::PortfolioRun> portfolio; // the run was a portfolio's winner
  std::optional<results::RestartsRun> restarts;   // the run was the last of a sequence
};

// What a record says of a portfolio: its size, the worker reported, that worker's seed and the
// CPU time of all.
results::PortfolioRun portfolio_run(const PortfolioResult& portfolio);

// What a record says of a sequence of restarts: its runs, the reported run's seed, the CPU
// time of all and the fuel limit it ran under.
results::RestartsRun restarts_run(const RestartsSummary& sequence, const PortfolioRestarts& limits);

// The record of a run: outcome, instance, plugin, hyperparameters, counts, saves, solution,
// fuel, signature, memory, times (wall, call, CPU), peak resident memory, the timeout, and where
// they apply the portfolio, error, signal, signal_name, exit_status, plugin_stdout and
// plugin_stderr.
results::RunRecord run_record(const RunContext& context, const RunResult& result);

using results::record_line;

// The last save as '0'/'1' characters, variable 1 first ('?' for a byte that is neither).
std::string solution_text(const std::vector<std::uint8_t>& variables);

// strsignal's name of a signal.
std::string signal_name(int signal);

// The version of this zun, as records carry it.
std::string zun_version();

} // namespace zun::host
