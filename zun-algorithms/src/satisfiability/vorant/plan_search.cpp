// The plan of a run for a host: the path, the budget and where it came from, the flip limit and
// the refutation, each from the functions the search calls.
#include "satisfiability/vorant/dense/parameters.hpp"
#include "satisfiability/vorant/hyperparameters.hpp"
#include "satisfiability/vorant/in_place_clauses.hpp"
#include "satisfiability/vorant/mod.hpp"
#include "satisfiability/vorant/search_common.hpp"
#include "satisfiability/vorant/sparse/parameters.hpp"
#include "satisfiability/vorant/working_clauses.hpp"

namespace zun::vorant {

namespace {

// Which key the path's budget lookup takes its number from, or "default": the lookup of
// dense_fuel_budget and sparse_fuel_budget, told by key.
std::string_view budget_source(SearchPath path, const OptionalHyperparameters& hyperparameters) {
  const HyperparameterKey& first = budget_key(path);
  std::string_view key = first.key;
  HyperparameterLookup found = lookup_hyperparameter(hyperparameters, key);
  if (!found.present && !first.fallback.empty()) {
    key = first.fallback;
    found = lookup_hyperparameter(hyperparameters, key);
  }
  return found.number ? key : "default";
}

// What simplification leaves of the formula: its clause and literal counts, or nothing when
// propagation settles it (refuted tells how).
struct SimplifiedCounts {
  std::optional<std::uint64_t> clauses;
  std::uint64_t literals = 0;
  bool refuted = false;
};

// Clauses of one width are cleaned in place, without the copy, where propagation has nothing to
// do: that is nearly every random k-SAT formula.
std::optional<SimplifiedCounts> counted_in_place(const satisfiability::Challenge& challenge) {
  const std::optional<std::size_t> width = challenge.clauses.uniform_width();
  if (!width)
    return std::nullopt;
  const auto layout = uniform_in_place_layout(challenge.clauses.literals(), *width);
  if (!layout)
    return std::nullopt;
  return SimplifiedCounts{layout->count, layout->num_literals, false};
}

SimplifiedCounts simplified_counts(const satisfiability::Challenge& challenge) {
  if (auto counts = counted_in_place(challenge))
    return *counts;
  const satisfiability::ChallengeViewStorage storage(challenge);
  const SimplifiedFormula formula = simplify_formula(storage.view);
  if (formula.outcome != PropagationOutcome::Simplified)
    return {std::nullopt, 0, formula.outcome == PropagationOutcome::EmptyClause};
  // The pool keeps the literals cleaning and propagation dropped; the clauses hold the rest.
  std::uint64_t num_literals = 0;
  for (const ClauseSlot& slot : formula.clauses.slots)
    num_literals += slot.size;
  return {formula.clauses.size(), num_literals, false};
}

} // namespace

SearchPlan plan_search(std::uint64_t num_clauses, std::uint64_t num_variables,
                       const OptionalHyperparameters& hyperparameters) {
  SearchPlan plan;
  plan.gate_density = clause_density(num_clauses, num_variables);
  plan.path = gate_path(plan.gate_density);
  switch (plan.path) {
  case SearchPath::dense:
    plan.fuel_budget = dense_fuel_budget(hyperparameters);
    break;
  case SearchPath::sparse:
    plan.fuel_budget = sparse_fuel_budget(hyperparameters);
    break;
  }
  plan.fuel_budget_source = budget_source(plan.path, hyperparameters);
  plan.fuel_budget_key = budget_key(plan.path).key;
  return plan;
}

SimplifiedPlan plan_flip_limit(const SearchPlan& plan, const satisfiability::Challenge& challenge) {
  const std::uint64_t n = challenge.num_variables;
  const SimplifiedCounts counts = simplified_counts(challenge);
  if (!counts.clauses)
    return {counts.refuted, std::nullopt};
  const FormulaStatistics statistics = formula_statistics(n, *counts.clauses, counts.literals);
  switch (plan.path) {
  case SearchPath::dense:
    return {false, dense_parameters(n, statistics, plan.fuel_budget).max_flips};
  case SearchPath::sparse:
    break;
  }
  return {false, sparse_parameters(n, statistics, plan.fuel_budget).max_flips};
}

bool refuted_by_propagation(const satisfiability::Challenge& challenge) {
  const satisfiability::ChallengeViewStorage storage(challenge);
  return simplify_formula(storage.view).outcome == PropagationOutcome::EmptyClause;
}

PropagatedValues propagated_values(const satisfiability::Challenge& challenge) {
  const satisfiability::ChallengeViewStorage storage(challenge);
  const SimplifiedFormula formula = simplify_formula(storage.view);
  PropagatedValues values;
  values.refuted = formula.outcome == PropagationOutcome::EmptyClause;
  if (values.refuted)
    return values;
  values.fixed.resize(challenge.num_variables);
  for (std::uint64_t i = 0; i < challenge.num_variables; ++i)
    values.fixed[i] = formula.fixed_true[i] ? 1 : (formula.fixed_false[i] ? -1 : 0);
  return values;
}

} // namespace zun::vorant
