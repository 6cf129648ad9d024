// Model-based random testing of the plug-in through the host runtime: a 64-bit seed becomes a
// case (a formula with units, tautologies, duplicates and clauses of mixed lengths, a
// hyperparameter text and a fuel budget); the case runs twice in worker processes and the runs
// are checked against what the model says a run may give. A failing case is shrunk while it
// keeps failing the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/plugin_library.hpp"

namespace zun::model_based {

struct Case {
  satisfiability::Challenge challenge;
  std::optional<std::string> hyperparameters;
  std::int64_t fuel = 0; // stored in __fuel_remaining
};

// The case a seed stands for; the same seed always gives the same case.
Case generate_case(std::uint64_t seed);

// Whether the formula is satisfiable, decided by enumeration; nothing above max_variables.
inline constexpr std::uint64_t max_enumerated_variables = 20;
std::optional<bool> satisfiable(const satisfiability::Challenge& challenge);

// Runs the case twice and returns the first property that fails ("" when all hold). The first
// word of a failure names its kind, which shrinking keeps. outcome, when given, receives the
// first run's outcome name.
std::string check_case(const host::PluginLibrary& plugin, const Case& c,
                       std::string* outcome = nullptr);

// Shrinks a failing case while fails(case) stays true: drops clauses (halves, then single ones),
// drops literals, then renames the variables that remain to 1..k.
Case shrink(Case c, const std::function<bool(const Case&)>& fails);

// The formula as a DIMACS CNF file.
std::string to_dimacs(const satisfiability::Challenge& challenge);

} // namespace zun::model_based
