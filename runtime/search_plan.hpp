// What the bundled solver, vorant, decides before it searches a challenge: the path its density
// gate takes, the fuel budget it sizes its search by (and which hyperparameter, if any, set it)
// and the flip limit it derives from both. Computed by the solver's own plan (its face,
// vorant/mod.hpp) from the formula and the hyperparameter text, so that a run that ends without
// a solution can be told in the solver's own terms. The plug-in's own figures are not read: the
// metering budget
// (__fuel_remaining) is another matter, which the solver never consults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"
#include "satisfiability/vorant/mod.hpp"

namespace zun::host {

// The solver's plan (the path, the gate density, the fuel budget, the key that set it and the
// key that sets it on this path; the keys are the solver's own static texts), and what the
// simplified formula adds.
struct SearchPlan : vorant::SearchPlan {
  // Known once the formula is simplified (simplify_for_plan):
  bool simplified = false;
  bool refuted = false;                   // propagation derives an empty clause
  std::optional<std::uint64_t> max_flips; // the flip limit (0: the search does not run);
                                          // nothing when propagation settles the formula
};

// The plan for a valid challenge (challenge_problem gives nothing) and the text handed to the
// plug-in, as far as the counts and the text tell it (cheap); nothing when the text is not one
// JSON object, which vorant refuses.
std::optional<SearchPlan> plan_search(const satisfiability::Challenge& challenge,
                                      const std::optional<std::string>& hyperparameters);

// The rest of the plan, from the formula simplified as the solver simplifies it (its cleaning and
// unit propagation, on a copy unless the clauses can be cleaned in place): the flip limit, and
// whether propagation refutes the formula, which is the host's refutation (refuted_by_propagation)
// at the same cost.
void simplify_for_plan(SearchPlan& plan, const satisfiability::Challenge& challenge);

// What vorant will not use in a hyperparameter text: keys it does not read and budget keys
// that are not numbers (it falls back to its default then), one message each. Nothing for a
// text that is not one JSON object.
std::vector<std::string> hyperparameter_warnings(const std::string& text);

// "max_fuel_high (dense path) and max_fuel_low (sparse path)": the keys --search-fuel sets, the
// first each path reads.
std::string search_fuel_keys();

// The hyperparameter text with both paths' budget keys set to budget: the given text (a JSON
// object naming none of the budget keys) or, without one, a new object. A usage failure when the
// text is no JSON object or names a budget key already.
Result<std::string> with_search_fuel(const std::optional<std::string>& text, double budget);

} // namespace zun::host
