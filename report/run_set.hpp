// The runs of a report as its charts and tables group them: by configuration (solver,
// hyperparameters, fuel budget and portfolio workers), by family and by instance, each with its
// verdict by the results module's rules (a claim of unsatisfiability on an instance some run found
// a verified model for is wrong).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sweep/results.hpp"

namespace zun::report {

// A run's column (outcome.hpp): its outcome's, or wrong for a model that fails the check or a claim
// of unsatisfiability where a model was verified, unsatisfiable for the host's refutation.
using results::Column;

// The column's name in tables and the CSV file.
std::string_view column_title(Column column);

struct Configuration {
  std::string solver;                         // the contender's name; "vorant" for the plug-in
  std::optional<std::string> hyperparameters; // as recorded (null: the defaults)
  std::optional<std::int64_t> fuel_budget;    // the plug-in's budget; none for contenders
  std::uint64_t workers = 1;                  // of a portfolio per case (zun bench --portfolio)
  bool restarts = false;                      // runs go on through the next seeds (--restarts)
  std::string label; // legends and column heads: the solver and what sets this one apart
};

struct Run {
  const results::RunRecord* record;
  std::size_t configuration; // index into RunSet::configurations
  std::size_t family;        // index into RunSet::families
  std::string instance;      // the instance: its path, or the generated difficulty and seed
  std::string case_key;      // instance and seed: the runs of the same case by each configuration
  Column column;

  bool decided() const { return results::verdict_of(column) == results::Verdict::decided; }
};

struct RunSet {
  std::vector<results::RunRecord> records;
  std::vector<Configuration> configurations; // in order of first appearance
  std::vector<std::string> families;         // in natural order ("uf50" before "uf100")
  std::vector<Run> runs;                     // one per record, in record order

  RunSet() = default;
  RunSet(RunSet&&) = default; // runs point into records, so a copy would point into the original
  RunSet(const RunSet&) = delete;
};

RunSet group_runs(std::vector<results::RunRecord> records);

// Text order with digit runs compared as numbers: "n = 50" < "n = 100", "uf50" < "uf100".
bool natural_less(const std::string& a, const std::string& b);

} // namespace zun::report
