/*
 * Turns one finished run into text on a given stream, as SAT competition lines or as one JSON
 * record. print_human writes the optional 'c' lines, then exactly one 's' line, then the 'v' lines
 * if a solution is to be shown. The reason for an unknown result comes down a chain: why_unknown
 * picks by outcome and hands an unsolved run to why_unsolved, which words the plan, the budget and
 * the saves through smaller helpers. print_json uses none of these texts. Nothing here keeps state
 * between calls.
 */
#include "cli/solve_output.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "io/escape.hpp"
#include "runtime/stop_request.hpp"

namespace zun::cli {

namespace {

using host::Outcome;
using host::RunResult;
using host::SearchPlan;
using host::signal_name;

template <class T> std::string or_unknown(const std::optional<T>& value) {
  return value ? fmt::format("{}", *value) : "unknown";
}

// Each line of the plug-in's own output as a comment, so it cannot be taken for a result line.
void print_plugin_output(std::FILE* out, std::string_view text) {
  // Each pass takes one line off the front. An empty line in the middle still gets its own
  // comment, but a newline at the very end adds none.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    fmt::print(out, "c plug-in output: {}\n", host::escaped(line));
    // With no newline left the whole rest goes; end + 1 would wrap to 0 there and the loop would
    // never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

} // namespace

// Tries 1 to 17 significant digits and stops at the first text that strtod reads back as the same
// double; 17 are enough for any finite one. The exponent is then tidied: 1e+10 becomes 1e10 and
// 1e-05 becomes 1e-5.
std::string compact_number(double value) {
  std::string text;
  for (int digits = 1; digits <= 17; ++digits) {
    text = fmt::format("{:.{}g}", value, digits);
    if (std::strtod(text.c_str(), nullptr) == value)
      break;
  }
  const std::size_t e = text.find('e');
  if (e == std::string::npos)
    return text;
  std::string exponent = text.substr(e + 1);
  const bool negative = exponent[0] == '-';
  // Sign and leading zeros go together, which is why the minus was noted first. A digit is left
  // over, because the g format writes no zero exponent.
  exponent.erase(0, exponent.find_first_not_of("+-0"));
  text = text.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
  // A whole number is written out where that is no longer: 10, 250000, 48203570.
  if (value == std::floor(value) && std::fabs(value) < 0x1p53) {
    // A tie goes to the plain digits: 100 is as long as 1e2 and stays 100, while 1000 is longer
    // than 1e3 and gives way to it.
    const std::string whole = fmt::format("{:.0f}", value);
    if (whole.size() <= text.size())
      return whole;
  }
  return text;
}

// The loop runs one step past the last variable so that the closing 0 is wrapped like any literal.
// Element i is variable i + 1, and a zero prints as negative: the values 1, 0 give "v 1 -2 0", and
// an empty vector gives "v 0".
void print_values(std::FILE* out, const std::vector<std::uint8_t>& variables) {
  constexpr std::size_t line_width = 78;
  fmt::memory_buffer line;
  for (std::size_t i = 0; i <= variables.size(); ++i) {
    std::string literal =
        i == variables.size() ? "0" : fmt::format("{}{}", variables[i] ? "" : "-", i + 1);
    // The buffer holds what follows the v, and the 1 counts the blank before the next literal, so
    // a full line has at most 79 characters with its v.
    if (line.size() > 0 && line.size() + 1 + literal.size() > line_width) {
      fmt::print(out, "v{}\n", std::string_view(line.data(), line.size()));
      line.clear();
    }
    fmt::format_to(std::back_inserter(line), " {}", literal);
  }
  fmt::print(out, "v{}\n", std::string_view(line.data(), line.size()));
}

namespace {

// 48,203,570
std::string grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Commas go in from the right, so the places still to come do not shift: 48203570 becomes
  // 48203,570 at 5 and 48,203,570 at 2, where the loop ends.
  for (std::size_t at = digits.size(); at > 3; at -= 3)
    digits.insert(at - 3, ",");
  return digits;
}

std::string path_name(const SearchPlan& plan) {
  return vorant::path_name(plan.path);
}

// "the default; raise it with max_fuel_high" or "set by max_fuel_low"
std::string budget_source_text(const SearchPlan& plan) {
  if (plan.fuel_budget_source == "default")
    return fmt::format("the default; raise it with {}", plan.fuel_budget_key);
  return fmt::format("set by {}", plan.fuel_budget_source);
}

// "fuel budget 1e10, the default; raise it with max_fuel_high"
std::string budget_text(const SearchPlan& plan) {
  return fmt::format("fuel budget {}, {}", compact_number(plan.fuel_budget),
                     budget_source_text(plan));
}

// The only save is the all-false assignment that vorant saves before it searches (another
// plug-in's saves are its own business).
bool only_initial_save(const RunContext& context, const RunResult& result) {
  return context.search && result.saves == 1 && result.solution && result.solution_well_formed &&
         std::all_of(result.solution->begin(), result.solution->end(),
                     [](std::uint8_t value) { return value == 0; });
}

// What the saves of a run without a solution amount to.
std::string saves_text(const RunContext& context, const RunResult& result) {
  // The order matters: the last save is judged only once it is known to exist and be well formed,
  // and the all-false case comes before the clause count, which would fit it too but say less.
  if (result.saves == 0)
    return "it saved nothing";
  if (!result.solution || !result.solution_well_formed)
    return "its last save is malformed";
  if (only_initial_save(context, result))
    return "its only save is the all-false assignment saved before the search";
  return fmt::format("its last save leaves {} clauses unsatisfied", result.solution_unsatisfied);
}

// Why the plug-in returned without a satisfying save: in the bundled solver's terms when its
// plan is known, else in the plug-in contract's.
std::string why_unsolved(const RunContext& context, const RunResult& result) {
  // Each case relies on the ones before it: the plan must exist before it is dereferenced, the
  // formula must have been simplified before a missing flip limit can mean that it is settled, and
  // the limit must exist before it is compared with 0.
  if (!context.search)
    return fmt::format("the plug-in returned without a satisfying save (its flip limit was "
                       "reached or its search stopped early); {}",
                       saves_text(context, result));
  const SearchPlan& plan = *context.search;
  const std::string path = path_name(plan);
  if (!plan.simplified) // the host had not the memory to simplify the formula
    return fmt::format("the plug-in returned without a satisfying save (the {} search reached its "
                       "flip limit{}; {}); {}",
                       path, plan.path == vorant::SearchPath::dense ? "" : " or gave up early",
                       budget_text(plan), saves_text(context, result));
  if (!plan.max_flips)
    return fmt::format("clause cleaning and unit propagation settle the formula, so the {} path "
                       "does not search; {}",
                       path, saves_text(context, result));
  // Tested before the path, so that a search that never started is not described as having reached
  // its limit.
  if (*plan.max_flips == 0)
    return fmt::format("the {} search did not run: its fuel budget leaves no flips after the "
                       "set-up estimate, so its flip limit is 0 ({}); {}",
                       path, budget_text(plan), saves_text(context, result));
  if (plan.path == vorant::SearchPath::dense)
    return fmt::format("the dense search reached its flip limit of {} flips ({}); {}",
                       grouped(*plan.max_flips), budget_text(plan), saves_text(context, result));
  return fmt::format("the sparse search reached its flip limit of {} flips or gave up early "
                     "for want of progress (the host cannot tell which; {}); {}",
                     grouped(*plan.max_flips), budget_text(plan), saves_text(context, result));
}

// Why a run ended without a verified solution.
std::string why_unknown(const RunContext& context, const RunResult& result) {
  // There is no default label, so a compiler that checks switches over enums can point out an
  // outcome added later. Outcomes without a reason of their own fall out to the general sentence
  // at the end.
  switch (result.outcome) {
  case Outcome::unsolved:
    return why_unsolved(context, result);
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
  case Outcome::interrupted:
    return fmt::format("interrupted by {}", host::stop_signal_name(result.signal));
  case Outcome::solved:
  case Outcome::unsatisfiable: // the ends of a contender's or a sweep's run
  case Outcome::invalid_input:
  case Outcome::solver_error:
  case Outcome::wrong:
    break;
  }
  return "the run was not verified";
}

// -v: what the bundled solver derives before it searches.
void print_plan(std::FILE* out, const SearchPlan& plan) {
  // "At least" and "below" follow the chosen path, not a comparison made here, so they still tell
  // the sides apart when rounding does not: a density of 4.219 prints as 4.22.
  fmt::print(out, "c path: {} (clause density {:.2f}, {} 4.22)\n", path_name(plan),
             plan.gate_density, plan.path == vorant::SearchPath::dense ? "at least" : "below");
  // As in why_unsolved, a missing flip limit means a settled formula only after simplification.
  // The budget is then left out, since no search would spend it.
  if (plan.simplified && !plan.max_flips) {
    fmt::print(out, "c search: none, clause cleaning and unit propagation settle the formula\n");
    return;
  }
  fmt::print(out, "c search fuel budget: {} ({})\n", compact_number(plan.fuel_budget),
             budget_source_text(plan));
  if (plan.max_flips)
    fmt::print(out, "c flip limit: {} flips\n", grouped(*plan.max_flips));
}

} // namespace

void print_human(std::FILE* out, const RunContext& context, const RunResult& result,
                 const HumanOutput& options) {
  const bool interrupted = result.outcome == Outcome::interrupted;
  if (!options.quiet) {
    fmt::print(out, "c zun solve {}\n", host::escaped(context.instance));
    fmt::print(out, "c zun {}, plug-in {} (sha256 {}), ABI {}\n", host::zun_version(),
               host::escaped(context.plugin), context.plugin_sha256.value_or("unknown"),
               or_unknown(context.abi_version));
    fmt::print(out, "c variables: {}, clauses: {}\n", context.num_variables, context.num_clauses);
    if (!options.portfolio.empty())
      fmt::print(out, "c portfolio: {}\n", options.portfolio);
    if (!options.restarts.empty())
      fmt::print(out, "c restarts: {}\n", options.restarts);
    if (options.verbose && context.search)
      print_plan(out, *context.search);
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
      // Built in pieces, because the count of malformed saves and the verdict on the last save are
      // each optional; a malformed last save gets no verdict.
      std::string saves = fmt::format("c saves: {}", result.saves);
      if (result.malformed_saves > 0)
        saves += fmt::format(" ({} malformed)", result.malformed_saves);
      if (result.solution && result.solution_well_formed) {
        // Satisfaction is tested first, since the all-false assignment may itself satisfy the
        // formula.
        if (result.solution_unsatisfied == 0)
          saves += ", the last satisfies every clause";
        else if (only_initial_save(context, result))
          saves += ", the all-false assignment saved before the search";
        else
          saves +=
              fmt::format(", the last leaves {} clauses unsatisfied", result.solution_unsatisfied);
      }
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
    if (options.refutation_skipped)
      fmt::print(out, "c unsatisfiability check skipped: the host had not the memory for it\n");
  }
  // A solved outcome has to carry a solution, which is dereferenced below. Quiet mode does not
  // silence the s line or the v lines; only the witness option drops the latter.
  if (result.outcome == Outcome::solved) {
    fmt::print(out, "s SATISFIABLE\n");
    if (options.witness)
      print_values(out, *result.solution);
  } else if (context.unsatisfiable && !interrupted) {
    // Reached for any outcome but solved and interrupted, so a plug-in that crashed or timed out
    // does not hide that the formula is already refuted.
    if (!options.quiet)
      fmt::print(out, "c unsatisfiable: clause cleaning and unit propagation derive an empty "
                      "clause\n");
    fmt::print(out, "s UNSATISFIABLE\n");
  } else {
    // An interrupted run ends as UNKNOWN even when the context is marked unsatisfiable, and its
    // reason is written here instead of by why_unknown.
    if (interrupted && !options.quiet)
      fmt::print(out, "c interrupted by {}\n", host::stop_signal_name(result.signal));
    else if (!options.quiet)
      fmt::print(out, "c unknown: {}\n", why_unknown(context, result));
    fmt::print(out, "s UNKNOWN\n");
  }
  std::fflush(out);
}

void print_json(std::FILE* out, const RunContext& context, const RunResult& result) {
  fmt::print(out, "{}\n", host::record_line(host::run_record(context, result)));
  std::fflush(out);
}

} // namespace zun::cli
