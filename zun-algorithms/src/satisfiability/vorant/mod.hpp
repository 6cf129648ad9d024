// The vorant solver: stochastic local search for satisfiability, one entry for the whole solver.
// This is its face: a host includes nothing else of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge.hpp"
#include "satisfiability/vorant/hyperparameter_keys.hpp"
#include "satisfiability/vorant/run_report.hpp"

namespace zun::vorant {

using satisfiability::ChallengeView;
using satisfiability::Literal;
using satisfiability::Solution;

// An expected failure, with a message built where it was seen.
struct Error {
  std::string message;
};
using MaybeError = std::optional<Error>; // empty: success

// The host's save-solution callback, borrowed for the call (a non-owning callable reference,
// so the solver allocates nothing to hold it).
class SaveSolutionFn {
public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, SaveSolutionFn>)
      SaveSolutionFn(F& callable) // NOLINT: implicit on purpose, like a function reference
      : object_(static_cast<void*>(&callable)), call_([](void* object, const Solution& solution) {
          return MaybeError((*static_cast<F*>(object))(solution));
        }) {}

  MaybeError operator()(const Solution& solution) const { return call_(object_, solution); }

private:
  void* object_;
  MaybeError (*call_)(void*, const Solution&);
};

// Hyperparameters: key texts in ascending byte order, each with a JSON value.
using HyperparameterMap = nlohmann::json::object_t; // std::map with std::less<>
using OptionalHyperparameters = std::optional<HyperparameterMap>;

// Solves one challenge: saves an all-false assignment, then runs the path of the density gate
// (gate_path). Success, or the error a save returned
// to the sparse search's hand-off, or an error naming what makes the challenge invalid.
MaybeError solve_challenge(const ChallengeView& challenge, const SaveSolutionFn& save_solution,
                           const OptionalHyperparameters& hyperparameters,
                           RunReport* report = nullptr);

// The two paths. When report is given, it is filled with how the path ended.
MaybeError solve_dense(const ChallengeView& challenge, const SaveSolutionFn& save_solution,
                       const OptionalHyperparameters& hyperparameters, RunReport* report = nullptr);
MaybeError solve_sparse(const ChallengeView& challenge, const SaveSolutionFn& save_solution,
                        const OptionalHyperparameters& hyperparameters,
                        RunReport* report = nullptr);

// floor(100 * clauses / variables) / 100, in the gate's integer arithmetic (variables >= 1).
double clause_density(std::uint64_t num_clauses, std::uint64_t num_variables);

// The density gate: the dense path from a clause density of 4.22 on, the sparse path below.
SearchPath gate_path(double density);

// "dense" or "sparse".
const char* path_name(SearchPath path);

// ---- What a run will do, for a host to tell it in the solver's terms: computed by the
// functions the search itself uses (the plan is not part of the plug-in) ----

struct SearchPlan {
  SearchPath path = SearchPath::sparse;
  double gate_density = 0;                         // clause_density of the challenge
  double fuel_budget = 0;                          // the search's own estimate of its spending
  std::string_view fuel_budget_source = "default"; // "default", or the key that set it
  std::string_view fuel_budget_key;                // the key that sets it on this path
};

// The plan as far as the counts and the hyperparameters tell it (cheap).
SearchPlan plan_search(std::uint64_t num_clauses, std::uint64_t num_variables,
                       const OptionalHyperparameters& hyperparameters);

// What the cleaning and unit propagation of a valid challenge leave to the search.
struct SimplifiedPlan {
  bool refuted = false;                   // propagation derives an empty clause
  std::optional<std::uint64_t> max_flips; // the flip limit (0: the search does not run);
                                          // nothing when propagation settles the formula
};

// The plan's flip limit, from the formula simplified as the search simplifies it: counted on
// the host's clauses in place when they can be read in place (no copy, which would double the
// host's memory on a random k-SAT formula), else on a simplified copy.
SimplifiedPlan plan_flip_limit(const SearchPlan& plan, const satisfiability::Challenge& challenge);

// True when cleaning, then unit propagation to a fixpoint, meet an empty clause: a proof of
// unsatisfiability. The challenge is valid. Costs a copy of the formula.
bool refuted_by_propagation(const satisfiability::Challenge& challenge);

// The values cleaning, then unit propagation to a fixpoint, fix: refuted when they meet an empty
// clause (then nothing is fixed), else fixed[v - 1] is +1 or -1 for a variable fixed true or
// false and 0 for one left free. The challenge is valid. Costs a copy of the formula.
struct PropagatedValues {
  bool refuted = false;
  std::vector<std::int8_t> fixed; // [0, n)
};
PropagatedValues propagated_values(const satisfiability::Challenge& challenge);

// The first message that makes a challenge invalid (no variables, a literal 0, a variable above
// num_variables), or nothing when it is valid.
MaybeError validate_challenge(const ChallengeView& challenge);

} // namespace zun::vorant
