// The solver's entry: the all-false save, then the density gate between the two paths.
#include <limits>

#include "satisfiability/vorant/constants.hpp"
#include "satisfiability/vorant/mod.hpp"

namespace zun::vorant {

double clause_density(std::uint64_t num_clauses, std::uint64_t num_variables) {
  const std::uint64_t scaled = num_clauses * 100; // wraps, like the gate always has
  return static_cast<double>(scaled / num_variables) / 100.0;
}

SearchPath gate_path(double density) {
  return density >= dense_gate_density ? SearchPath::dense : SearchPath::sparse;
}

const char* path_name(SearchPath path) {
  return path == SearchPath::dense ? "dense" : "sparse";
}

MaybeError validate_challenge(const ChallengeView& challenge) {
  if (challenge.num_variables == 0)
    return Error{"invalid challenge: num_variables is 0"};
  for (std::size_t c = 0; c < challenge.clauses.size(); ++c) {
    const auto literals = challenge.clauses[c].span();
    for (std::size_t j = 0; j < literals.size(); ++j) {
      const Literal lit = literals[j];
      const auto variable = static_cast<std::uint64_t>(lit < 0 ? -static_cast<std::int64_t>(lit)
                                                               : static_cast<std::int64_t>(lit));
      if (lit != 0 && lit != std::numeric_limits<Literal>::min() &&
          variable <= challenge.num_variables)
        continue;
      // Only a refused literal pays for its message.
      const auto where = "invalid challenge: clause " + std::to_string(c + 1) + ", literal " +
                         std::to_string(j + 1);
      if (lit == 0)
        return Error{where + " is 0"};
      // -2^31 has no 32-bit negation, so it cannot take part in a tautology test.
      if (lit == std::numeric_limits<Literal>::min())
        return Error{where + " is -2147483648, which has no negation"};
      return Error{where + " (" + std::to_string(lit) + ") names variable " +
                   std::to_string(variable) + ", above num_variables " +
                   std::to_string(challenge.num_variables)};
    }
  }
  return std::nullopt;
}

MaybeError solve_challenge(const ChallengeView& challenge, const SaveSolutionFn& save_solution,
                           const OptionalHyperparameters& hyperparameters, RunReport* report) {
  // Nothing is saved for a challenge the solver cannot read safely.
  if (MaybeError invalid = validate_challenge(challenge))
    return invalid;
  {
    const Solution all_false{std::vector<std::uint8_t>(challenge.num_variables, 0)};
    (void)save_solution(all_false); // a failed first save is dropped
  }
  switch (gate_path(clause_density(challenge.clauses.size(), challenge.num_variables))) {
  case SearchPath::dense:
    return solve_dense(challenge, save_solution, hyperparameters, report);
  case SearchPath::sparse:
    break;
  }
  return solve_sparse(challenge, save_solution, hyperparameters, report);
}

} // namespace zun::vorant
