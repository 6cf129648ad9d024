// The vorant solver: stochastic local search for satisfiability, one entry for the whole solver.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge.hpp"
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

// Solves one challenge: saves an all-false assignment, then runs the dense path when the clause
// density is at least 4.22 and the sparse path otherwise. Success, or the error a save returned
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

// The first message that makes a challenge invalid (no variables, a literal 0, a variable above
// num_variables), or nothing when it is valid.
MaybeError validate_challenge(const ChallengeView& challenge);

} // namespace zun::vorant
