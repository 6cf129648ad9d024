#include "sweep/run_record.hpp"

#include <cstring>

namespace zun::host {

using Json = nlohmann::ordered_json;

std::string solution_text(const std::vector<std::uint8_t>& variables) {
  std::string text(variables.size(), '0');
  for (std::size_t i = 0; i < variables.size(); ++i)
    text[i] = variables[i] == 0 ? '0' : (variables[i] == 1 ? '1' : '?');
  return text;
}

std::string signal_name(int signal) {
  const char* name = strsignal(signal);
  return name != nullptr ? name : "unknown signal";
}

Json run_record(const RunContext& context, const RunResult& result) {
  Json json;
  json["outcome"] = outcome_name(result.outcome);
  json["instance"] = context.instance;
  json["plugin"] = context.plugin;
  json["hyperparameters"] =
      context.hyperparameters ? Json(*context.hyperparameters) : Json(nullptr);
  json["num_variables"] = context.num_variables;
  json["num_clauses"] = context.num_clauses;
  json["saves"] = result.saves;
  json["malformed_saves"] = result.malformed_saves;
  json["solution"] = result.solution ? Json(solution_text(*result.solution)) : Json(nullptr);
  json["unsatisfied_clauses"] = result.solution && result.solution_well_formed
                                    ? Json(result.solution_unsatisfied)
                                    : Json(nullptr);
  json["unsatisfiable"] = context.unsatisfiable;
  auto optional = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
  json["fuel_budget"] = result.fuel_budget;
  json["fuel_used"] = optional(result.fuel_used());
  json["fuel_remaining"] = optional(result.fuel_remaining);
  json["signature"] = optional(result.signature);
  if (result.memory)
    json["memory"] = {{"current", result.memory->current},
                      {"total", result.memory->total},
                      {"max", result.memory->max}};
  else
    json["memory"] = nullptr;
  json["wall_seconds"] = result.wall_seconds;
  json["call_seconds"] = optional(result.call_seconds);
  if (!result.error.empty())
    json["error"] = result.error;
  if (result.outcome == Outcome::crashed) {
    json["signal"] = result.signal;
    json["signal_name"] = signal_name(result.signal);
  }
  if (result.exit_status && *result.exit_status != 0)
    json["exit_status"] = *result.exit_status;
  if (!result.plugin_stdout.empty())
    json["plugin_stdout"] = result.plugin_stdout;
  return json;
}

std::string record_line(const Json& record) {
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace zun::host
