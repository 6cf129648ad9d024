// The host's witness check: does an assignment satisfy a challenge? Shares no code with any
// solver, so a solver fault cannot hide itself here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::host {

// What the host saw in one saved assignment.
struct SaveCheck {
  bool well_formed = false;                       // one byte 0 or 1 per variable
  std::string problem;                            // why it is not well formed
  std::uint64_t unsatisfied_clauses = 0;          // clauses with no true literal (when well formed)
  std::optional<std::uint64_t> first_unsatisfied; // index of the first of them
  bool satisfies() const { return well_formed && unsatisfied_clauses == 0; }
};

// The challenge must be valid (challenge_problem gives nothing). With allow_unassigned a
// variable may also have the value 2 (unassigned, as SAT competition output may leave it): it
// makes no literal true.
SaveCheck check_assignment(const satisfiability::Challenge& challenge,
                           std::span<const std::uint8_t> variables, bool allow_unassigned = false);

// The first reason the challenge cannot be handed to a plug-in (no variables, a literal 0, a
// variable above num_variables, the literal -2^31 that has no negation), or nothing.
std::optional<std::string> challenge_problem(const satisfiability::Challenge& challenge);

} // namespace zun::host
