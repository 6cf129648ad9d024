// The satisfiability challenge model: what a challenge and its solution are, shared by the host,
// the instance generator and the solver.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "challenges/satisfiability/flat_clauses.hpp"

namespace zun::satisfiability {

using Seed = std::array<std::uint8_t, 32>; // the challenge seed; everything random derives from it

// The instance generator's input besides the seed.
struct Difficulty {
  std::uint64_t num_variables = 0;                  // variables of the instance to build
  std::uint32_t clauses_per_thousand_variables = 0; // density: floor(n * k / 1000) clauses
};

// One satisfiability instance in conjunctive normal form.
struct Challenge {
  Seed seed{};                     // 32 bytes
  std::uint64_t num_variables = 0; // variables are numbered 1 to num_variables
  FlatClauses clauses;             // the conjunction, in one flat record

  // The random 3-literal instance that belongs to a seed and a difficulty (exact and
  // deterministic). Faults (throws) for an empty variable range or an overflowing clause count.
  static Challenge generate_instance(const Seed& seed, const Difficulty& difficulty);
};

// A candidate assignment: variables[i] is the value (0 or 1) of variable i + 1.
struct Solution {
  std::vector<std::uint8_t> variables;
};

// Records the model declares beside Solution; their fields and text forms live with the tools.
struct SolutionData;
struct Track;

// A read-only view of one clause in storage someone else owns.
struct ClauseView {
  const Literal* literals = nullptr;
  std::uint64_t size = 0;

  std::span<const Literal> span() const { return {literals, static_cast<std::size_t>(size)}; }
};

// A read-only view of a challenge, so a host can hand over its own storage without copying the
// literals (the plug-in boundary and the owning Challenge both turn into this).
struct ChallengeView {
  Seed seed{};
  std::uint64_t num_variables = 0;
  std::span<const ClauseView> clauses;
};

// Keeps the clause views of an owning Challenge alive for as long as the view is used.
struct ChallengeViewStorage {
  std::vector<ClauseView> clause_views;
  ChallengeView view;

  explicit ChallengeViewStorage(const Challenge& challenge);
  ChallengeViewStorage(const ChallengeViewStorage&) = delete;
  ChallengeViewStorage& operator=(const ChallengeViewStorage&) = delete;
};

} // namespace zun::satisfiability
