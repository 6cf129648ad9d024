#include "cli/solve_output.hpp"

#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "io/escape.hpp"

namespace zun::cli {

namespace {

using host::Outcome;
using host::RunResult;
using host::signal_name;

template <class T> std::string or_unknown(const std::optional<T>& value) {
  return value ? fmt::format("{}", *value) : "unknown";
}

// Each line of the plug-in's own output as a comment, so it cannot be taken for a result line.
void print_plugin_output(std::FILE* out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    fmt::print(out, "c plug-in output: {}\n", host::escaped(line));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

void print_values(std::FILE* out, const std::vector<std::uint8_t>& variables) {
  constexpr std::size_t line_width = 78;
  fmt::memory_buffer line;
  for (std::size_t i = 0; i <= variables.size(); ++i) {
    std::string literal =
        i == variables.size() ? "0" : fmt::format("{}{}", variables[i] ? "" : "-", i + 1);
    if (line.size() > 0 && line.size() + 1 + literal.size() > line_width) {
      fmt::print(out, "v{}\n", std::string_view(line.data(), line.size()));
      line.clear();
    }
    fmt::format_to(std::back_inserter(line), " {}", literal);
  }
  fmt::print(out, "v{}\n", std::string_view(line.data(), line.size()));
}

// Why a run ended without a verified solution.
std::string why_unknown(const RunResult& result) {
  switch (result.outcome) {
  case Outcome::unsolved: {
    const std::string head = "the plug-in returned without a satisfying save (its flip limit was "
                             "reached or its search stopped early)";
    if (result.saves == 0)
      return head + "; it saved nothing";
    if (!result.solution || !result.solution_well_formed)
      return head + "; its last save is malformed";
    return fmt::format("{}; its last save leaves {} clauses unsatisfied", head,
                       result.solution_unsatisfied);
  }
  case Outcome::fuel_exhausted:
    return fmt::format("fuel exhausted after {} of {} units, runtime signature {}",
                       or_unknown(result.fuel_used()), result.fuel_budget,
                       or_unknown(result.signature));
  case Outcome::crashed:
    return fmt::format("the plug-in crashed with signal {} ({})", result.signal,
                       signal_name(result.signal));
  case Outcome::out_of_memory:
    return fmt::format("out of memory: {}", host::escaped(result.error));
  case Outcome::timed_out:
    return fmt::format("timed out: the run was killed after {:.3f} s", result.wall_seconds);
  case Outcome::invalid_challenge:
    return fmt::format("the challenge is invalid: {}", host::escaped(result.error));
  case Outcome::plugin_error:
    return fmt::format("the plug-in failed: {}", host::escaped(result.error));
  case Outcome::solved:
    break;
  }
  return "the run was not verified";
}

} // namespace

void print_human(std::FILE* out, const RunContext& context, const RunResult& result) {
  fmt::print(out, "c zun solve {}\n", host::escaped(context.instance));
  fmt::print(out, "c plug-in: {}\n", host::escaped(context.plugin));
  fmt::print(out, "c variables: {}, clauses: {}\n", context.num_variables, context.num_clauses);
  std::string_view plugin_output = result.plugin_stdout;
  if (result.outcome == Outcome::fuel_exhausted) // its signature line is reported below
    plugin_output.remove_suffix(plugin_output.size() -
                                plugin_output.rfind("\nRuntime signature: "));
  print_plugin_output(out, plugin_output);
  fmt::print(out, "c outcome: {}\n", host::outcome_name(result.outcome));
  if (!result.error.empty())
    fmt::print(out, "c error: {}\n", host::escaped(result.error));
  if (result.outcome == Outcome::crashed)
    fmt::print(out, "c signal: {} ({})\n", result.signal, signal_name(result.signal));
  if (result.outcome != Outcome::invalid_challenge) {
    std::string saves = fmt::format("c saves: {}", result.saves);
    if (result.malformed_saves > 0)
      saves += fmt::format(" ({} malformed)", result.malformed_saves);
    if (result.solution && result.solution_well_formed)
      saves += result.solution_unsatisfied == 0
                   ? ", the last satisfies every clause"
                   : fmt::format(", the last leaves {} clauses unsatisfied",
                                 result.solution_unsatisfied);
    fmt::print(out, "{}\n", saves);
    fmt::print(out, "c fuel used: {} (budget {}, remaining {})\n", or_unknown(result.fuel_used()),
               result.fuel_budget, or_unknown(result.fuel_remaining));
    fmt::print(out, "c signature: {}\n", or_unknown(result.signature));
    if (result.memory)
      fmt::print(out, "c memory: current {}, total {}, max {} bytes\n", result.memory->current,
                 result.memory->total, result.memory->max);
    else
      fmt::print(out, "c memory: unknown\n");
    fmt::print(out, "c wall time: {:.6f} s\n", result.wall_seconds);
  }
  if (result.outcome == Outcome::solved) {
    fmt::print(out, "s SATISFIABLE\n");
    print_values(out, *result.solution);
  } else if (context.unsatisfiable) {
    fmt::print(out, "c unsatisfiable: clause cleaning and unit propagation derive an empty "
                    "clause\n");
    fmt::print(out, "s UNSATISFIABLE\n");
  } else {
    if (context.refutation_skipped)
      fmt::print(out, "c refutation skipped: no memory for clause cleaning and unit propagation\n");
    fmt::print(out, "c unknown: {}\n", why_unknown(result));
    fmt::print(out, "s UNKNOWN\n");
  }
  std::fflush(out);
}

void print_json(std::FILE* out, const RunContext& context, const RunResult& result) {
  fmt::print(out, "{}\n", host::record_line(host::run_record(context, result)));
  std::fflush(out);
}

} // namespace zun::cli
