/*
 * Gathers the facts of one run into a flat record. run_record does the copying: what was set
 * before the run comes from the RunContext, what came of it from the RunResult, and small helpers
 * here turn bytes, signals and the build's version into text. portfolio_run and restarts_run build
 * parts that have to be in the context beforehand, as run_record only passes them on. Nothing is
 * kept between calls.
 */
#include "sweep/run_record.hpp"

#include <algorithm>
#include <cstring>

#include "io/seed_text.hpp"

namespace zun::host {

std::string solution_text(const std::vector<std::uint8_t>& variables) {
  std::string text(variables.size(), '0');
  // Bytes 1, 0, 7 give "10?", so a malformed save keeps its length and shows where it is
  // malformed.
  for (std::size_t i = 0; i < variables.size(); ++i)
    text[i] = variables[i] == 0 ? '0' : (variables[i] == 1 ? '1' : '?');
  return text;
}

std::string signal_name(int signal) {
  const char* name = strsignal(signal);
  // A std::string must not be built from a null pointer, hence the fallback; the name is also
  // copied at once, as strsignal may reuse its buffer.
  return name != nullptr ? name : "unknown signal";
}

std::string zun_version() {
  return ZUN_VERSION;
}

results::PortfolioRun portfolio_run(const PortfolioResult& portfolio) {
  return {portfolio.workers, portfolio.worker, seed_hex(portfolio.seed), portfolio.cpu_seconds};
}

results::RestartsRun restarts_run(const RestartsSummary& sequence,
                                  const PortfolioRestarts& limits) {
  return {sequence.runs, seed_hex(sequence.seed), sequence.cpu_seconds, true, limits.fuel_limit};
}

results::RunRecord run_record(const RunContext& context, const RunResult& result) {
  results::RunRecord record;
  record.outcome = result.outcome;
  record.instance = context.instance;
  record.plugin = context.plugin;
  record.hyperparameters_recorded = true;
  record.hyperparameters = context.hyperparameters;
  record.num_variables = context.num_variables;
  record.num_clauses = context.num_clauses;
  record.saves = result.saves;
  record.malformed_saves = result.malformed_saves;
  if (result.solution)
    record.solution = solution_text(*result.solution);
  if (result.solution && result.solution_well_formed)
    record.unsatisfied_clauses = result.solution_unsatisfied;
  record.unsatisfiable = context.unsatisfiable;
  record.fuel_budget = result.fuel_budget;
  // A negative figure is left out, since the cast would turn -1 into 18446744073709551615.
  if (const auto used = result.fuel_used(); used && *used >= 0)
    record.fuel_used = static_cast<std::uint64_t>(*used);
  record.fuel_remaining = result.fuel_remaining;
  record.signature = result.signature;
  if (result.memory)
    record.memory =
        results::MemoryCounters{result.memory->current, result.memory->total, result.memory->max};
  record.wall_seconds = result.wall_seconds;
  record.call_seconds = result.call_seconds;
  record.cpu_seconds = result.cpu_seconds;
  record.max_rss_bytes = result.max_rss_bytes;
  record.timeout = context.timeout;
  record.zun_version = zun_version();
  record.plugin_sha256 = context.plugin_sha256;
  record.abi_version = context.abi_version;
  if (context.search) {
    record.path = vorant::path_name(context.search->path);
    record.max_flips = context.search->max_flips; // null until simplified, or without a search
    record.search_fuel_budget = context.search->fuel_budget;
    record.search_fuel_budget_source = std::string(context.search->fuel_budget_source);
  }
  record.portfolio = context.portfolio;
  record.restarts = context.restarts;
  if (!result.error.empty())
    record.error = result.error;
  if (result.outcome == Outcome::crashed || result.outcome == Outcome::interrupted) {
    record.signal = result.signal;
    record.signal_name = signal_name(result.signal);
  }
  // A status of 0 is not recorded, so a missing field means either no status or success.
  if (result.exit_status && *result.exit_status != 0)
    record.exit_status = *result.exit_status;
  if (!result.plugin_stdout.empty())
    record.plugin_stdout = result.plugin_stdout;
  // Why a run failed is often only on the plug-in's standard error (the reason a hyperparameter
  // text was refused, beside the error "Panic occurred calling solve_challenge").
  constexpr std::size_t stderr_tail = 4096;
  // The end of the text is kept: of 10000 bytes those from 5904 on, of 100 bytes all, as min then
  // makes the start 0 instead of letting the subtraction wrap.
  if (!result.error.empty() && !result.plugin_stderr.empty())
    record.plugin_stderr = result.plugin_stderr.substr(
        result.plugin_stderr.size() - std::min(result.plugin_stderr.size(), stderr_tail));
  return record;
}

} // namespace zun::host
