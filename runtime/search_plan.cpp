/*
 * Predicts, without running the plug-in, how vorant will search a challenge: the dense or sparse
 * path, the fuel budget read from the hyperparameter text, and the flip limit that follows.
 * plan_search comes first and fills a plan from the raw clause count; simplify_for_plan then reads
 * that plan's path and budget to add the flip limit. The last two functions work on the text
 * alone, one warning about keys without effect, the other writing a budget into it. Text that is
 * not one JSON object gives no plan, no warnings, and an error respectively.
 */
#include "runtime/search_plan.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "satisfiability/vorant/borrowed_clauses.hpp"
#include "satisfiability/vorant/constants.hpp"
#include "satisfiability/vorant/dense/parameters.hpp"
#include "satisfiability/vorant/hyperparameters.hpp"
#include "satisfiability/vorant/mod.hpp"
#include "satisfiability/vorant/search_common.hpp"
#include "satisfiability/vorant/sparse/parameters.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::host {

namespace {

// The text as vorant's entry reads it: one JSON object, or nothing.
std::optional<vorant::HyperparameterMap> read_object(const std::string& text) {
  // With exceptions turned off, malformed text comes back as a discarded value, so bad input ends
  // in nullopt rather than a throw.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return std::nullopt;
  return std::move(parsed.get_ref<nlohmann::json::object_t&>());
}

// Which key the path's budget lookup takes its number from, or "default".
std::string budget_source(bool dense, const vorant::OptionalHyperparameters& map) {
  if (dense)
    return vorant::lookup_hyperparameter(map, dense_budget_key).number ? dense_budget_key
                                                                       : "default";
  // A sparse key that is present but not a number still hides the fallback key: the source is then
  // "default", even if the fallback holds a valid number. The fallback counts only when the sparse
  // key is absent.
  const vorant::HyperparameterLookup low = vorant::lookup_hyperparameter(map, sparse_budget_key);
  if (low.present)
    return low.number ? sparse_budget_key : "default";
  return vorant::lookup_hyperparameter(map, sparse_fallback_budget_key).number
             ? sparse_fallback_budget_key
             : "default";
}

std::string quoted(const std::string& key) {
  // Escapes control and non-ASCII characters, so a key from the user prints on one line; the
  // replace handler keeps dump from throwing on invalid UTF-8.
  return nlohmann::json(key).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace

double default_fuel_budget(bool dense) {
  return dense ? vorant::dense_default_fuel_budget : vorant::sparse_default_fuel_budget;
}

std::optional<SearchPlan> plan_search(const satisfiability::Challenge& challenge,
                                      const std::optional<std::string>& hyperparameters) {
  // Stays empty when no text was given, which is valid and leads to the default budgets; only text
  // that fails to parse as an object refuses the plan.
  vorant::OptionalHyperparameters map;
  if (hyperparameters) {
    map = read_object(*hyperparameters);
    if (!map)
      return std::nullopt;
  }
  SearchPlan plan;
  const std::uint64_t n = challenge.num_variables;
  // The path is chosen on the density before simplification, and a density equal to the gate
  // counts as dense. simplify_for_plan never revisits this choice, however many clauses
  // propagation removes.
  plan.gate_density = vorant::clause_density(challenge.clauses.size(), n);
  plan.dense = plan.gate_density >= vorant::dense_gate_density;
  plan.fuel_budget = plan.dense ? vorant::dense_fuel_budget(map) : vorant::sparse_fuel_budget(map);
  plan.fuel_budget_source = budget_source(plan.dense, map);
  // Names the path's main key even when the number came from the fallback key or the default;
  // fuel_budget_source tells those apart.
  plan.fuel_budget_key = plan.dense ? dense_budget_key : sparse_budget_key;
  return plan;
}

namespace {

// What simplification leaves of the formula: its clause and literal counts, or nothing when
// propagation settles it (refuted tells how).
struct SimplifiedCounts {
  // Empty when propagation settled the formula; refuted is then true only if it reached an empty
  // clause.
  std::optional<std::uint64_t> clauses;
  std::uint64_t literals = 0;
  bool refuted = false;
};

// Clauses of one width are cleaned in place, without the copy, where propagation has nothing to
// do: that is nearly every random k-SAT formula, and the copy would double the host's memory.
std::optional<SimplifiedCounts> counted_in_place(const satisfiability::Challenge& challenge) {
  const std::optional<std::size_t> width = challenge.clauses.uniform_width();
  if (!width)
    return std::nullopt;
  const auto borrowed = vorant::borrow_uniform_clauses(challenge.clauses.literals(), *width);
  if (!borrowed)
    return std::nullopt;
  return SimplifiedCounts{borrowed->count, borrowed->num_literals, false};
}

SimplifiedCounts simplified_counts(const satisfiability::Challenge& challenge) {
  if (auto counts = counted_in_place(challenge))
    return *counts;
  const satisfiability::ChallengeViewStorage storage(challenge);
  const vorant::SimplifiedFormula formula = vorant::simplify_formula(storage.view);
  if (formula.outcome != vorant::PropagationOutcome::Simplified)
    return {std::nullopt, 0, formula.outcome == vorant::PropagationOutcome::EmptyClause};
  // The pool keeps the literals cleaning and propagation dropped; the clauses hold the rest.
  std::uint64_t num_literals = 0;
  for (const vorant::ClauseSlot& slot : formula.clauses.slots)
    num_literals += slot.size;
  return {formula.clauses.size(), num_literals, false};
}

} // namespace

void simplify_for_plan(SearchPlan& plan, const satisfiability::Challenge& challenge) {
  const std::uint64_t n = challenge.num_variables;
  const SimplifiedCounts counts = simplified_counts(challenge);
  // Set before the early return, so a settled formula is marked simplified while max_flips keeps
  // its earlier value.
  plan.simplified = true;
  plan.refuted = counts.refuted;
  if (!counts.clauses)
    return;
  const vorant::FormulaStatistics statistics =
      vorant::formula_statistics(n, *counts.clauses, counts.literals);
  // Density and mean clause length describe the simplified formula, while path and budget are
  // those plan_search stored.
  plan.max_flips = plan.dense
                       ? vorant::dense_max_flips(n, statistics.working_density,
                                                 statistics.mean_clause_length, plan.fuel_budget)
                       : vorant::sparse_max_flips(n, statistics.working_density,
                                                  statistics.mean_clause_length, plan.fuel_budget);
}

std::vector<std::string> hyperparameter_warnings(const std::string& text) {
  std::vector<std::string> warnings;
  const auto map = read_object(text);
  if (!map)
    return warnings;
  for (const auto& [key, value] : *map) {
    const bool budget_key =
        key == dense_budget_key || key == sparse_budget_key || key == sparse_fallback_budget_key;
    if (!budget_key)
      warnings.push_back(fmt::format("--hyperparameters: vorant does not read the key {} (it "
                                     "reads max_fuel_high, max_fuel_low and max_fuel)",
                                     quoted(key)));
    else if (!value.is_number())
      warnings.push_back(
          fmt::format("--hyperparameters: {} is a JSON {}, not a number: vorant "
                      "takes its default budget instead{}",
                      quoted(key), value.type_name(),
                      key == sparse_budget_key ? " (and does not consult max_fuel)" : ""));
  }
  return warnings;
}

std::optional<std::string> with_search_fuel(const std::optional<std::string>& text, double budget,
                                            std::string& error) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (text) {
    object = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
      error = "--search-fuel adds its keys to --hyperparameters, which is not one JSON object";
      return std::nullopt;
    }
    // The fallback key is refused too: the sparse key written below would hide it, and the user's
    // number would be silently ignored.
    for (const char* key : {dense_budget_key, sparse_budget_key, sparse_fallback_budget_key})
      if (object.contains(key)) {
        error = fmt::format("--search-fuel sets max_fuel_high and max_fuel_low, and "
                            "--hyperparameters names {} too: give the budget once",
                            key);
        return std::nullopt;
      }
  }
  // Both keys get the budget, so it holds whichever path the density selects. For example, {"a":1}
  // with 5000 keeps "a" first and gains the two keys, each 5000.0.
  object[dense_budget_key] = budget;
  object[sparse_budget_key] = budget;
  return object.dump();
}

} // namespace zun::host
