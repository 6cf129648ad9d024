// One run as a JSON object: the fields `zun solve --json` prints, and so every line of
// `zun bench --out` (which adds the run's seed and difficulty).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/run_challenge.hpp"

namespace zun::host {

struct RunContext {
  std::string instance; // where the challenge came from
  std::string plugin;   // the plug-in's path
  std::optional<std::string> hyperparameters; // the text handed to the plug-in, if any
  std::uint64_t num_variables = 0;
  std::uint64_t num_clauses = 0;
  bool unsatisfiable = false; // cleaning and unit propagation derive an empty clause
};

// outcome, instance, plugin, hyperparameters, num_variables, num_clauses, saves, malformed_saves, solution,
// unsatisfied_clauses, unsatisfiable, fuel_budget, fuel_used, fuel_remaining, signature, memory,
// wall_seconds, call_seconds, and where they apply error, signal, signal_name, exit_status and
// plugin_stdout.
nlohmann::ordered_json run_record(const RunContext& context, const RunResult& result);

// The record on one line (invalid UTF-8 in the plug-in's output replaced), without the newline.
std::string record_line(const nlohmann::ordered_json& record);

// The last save as '0'/'1' characters, variable 1 first ('?' for a byte that is neither).
std::string solution_text(const std::vector<std::uint8_t>& variables);

// strsignal's name of a signal.
std::string signal_name(int signal);

} // namespace zun::host
