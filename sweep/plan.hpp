// The plan of a sweep: which instances (generated difficulties, then formula files), which seeds
// and which solvers, and the numbering of its cases. A case is computed from its number alone, so
// a plan of 10^9 cases takes no memory and a shard starts at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"

namespace zun::host {

// A formula file of the sweep and its family: its folder below the common root of the paths
// the sweep was given ("." for the root itself).
struct InstanceFile {
  std::string path;
  std::string family;
};

// A solver of the sweep: the plug-in (no command), or an outside program run as command (its
// words, with {} standing for the instance's path and {seed} for the seed).
struct Solver {
  std::string name;
  std::vector<std::string> command;
  bool is_plugin() const { return command.empty(); }
  // A contender whose command takes no {seed}: each seed would run it alike on a file, so it
  // runs once per file, on the first seed (a generated instance is another one on each seed).
  bool runs_once() const {
    return !is_plugin() &&
           std::none_of(command.begin(), command.end(), [](const std::string& word) {
             return word.find("{seed}") != std::string::npos;
           });
  }
};

// Seeds first_seed..last_seed (decimal seeds: bytes 0 to 7 hold k little-endian, the rest zero)
// on each instance, for each solver.
struct SweepPlan {
  std::uint64_t first_seed = 0;
  std::uint64_t last_seed = 0;
  std::vector<satisfiability::Difficulty> difficulties;
  std::vector<InstanceFile> files;
  std::vector<Solver> solvers{{"vorant", {}}};

  std::uint64_t instances() const { return difficulties.size() + files.size(); }
};

// Cases number, number + count, ... of the plan (0 <= index < count).
struct Shard {
  std::uint64_t index = 0;
  std::uint64_t count = 1;
};

// The number of cases of a plan: instances x seeds x solvers; nothing when that is 2^64 or more.
std::optional<std::uint64_t> plan_cases(const SweepPlan& plan);

// Case number c: instance c / (seeds x solvers) (difficulties in order, then the files), seed
// first_seed + c / solvers mod seeds, solver c mod solvers. With one solver: instance by
// instance, seed by seed.
struct SweepCase {
  std::uint64_t number = 0;
  satisfiability::Seed seed{};
  std::uint64_t decimal_seed = 0;
  std::size_t solver = 0;                               // into plan.solvers
  std::optional<satisfiability::Difficulty> difficulty; // a generated instance
  std::size_t file = 0;                                 // else, into plan.files
};
SweepCase case_at(const SweepPlan& plan, std::uint64_t number);

// The number of the case of solver v on instance i (as numbered above) with seed first_seed + s.
std::uint64_t case_number(const SweepPlan& plan, std::uint64_t instance, std::uint64_t s,
                          std::uint64_t solver);

// The cases of a shard among total cases.
std::uint64_t shard_cases(std::uint64_t total, const Shard& shard);

// The seed of a decimal seed k.
satisfiability::Seed decimal_seed(std::uint64_t k);

// The formula files named by paths, in order: a file as it stands, a folder walked recursively
// in sorted order for *.cnf, *.dimacs and their .gz, .xz, .bz2 and .zst forms, and @LIST a file
// of paths, one a line (blank lines and lines starting with '#' skipped; relative paths are
// relative to the list's folder). A file named twice is taken once. family_depth cuts each
// family to its first K folders. A failure (bad input) when a path does not exist or a folder or
// list cannot be read.
Result<std::vector<InstanceFile>> list_instances(const std::vector<std::string>& paths,
                                                 std::optional<unsigned> family_depth);

} // namespace zun::host
