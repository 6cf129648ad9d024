// The runs of a report as its charts and tables group them: by configuration (solver,
// hyperparameters, fuel budget and portfolio workers), by family and by instance, each with its
// verdict by the results module's rules (a claim of unsatisfiability on an instance some run found
// a verified model for is wrong).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "sweep/digest_set.hpp"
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
  // The distinct values its runs recorded, as the provenance lists them.
  std::set<std::string> timeouts, zun_versions, plugin_sha256s;
};

// A run as the analyses read it: its figures, its verdict and the indices of its configuration,
// family and instance (their texts are held once, in the RunSet), so that 10^7 runs take no
// record and no text each.
struct Run {
  double wall_seconds = 0;
  std::uint64_t fuel_used = 0;     // when has_fuel_used
  std::int64_t memory_max = 0;     // the plug-in's peak memory, when has_memory
  std::uint64_t num_variables = 0; // of a generated instance
  std::uint32_t clauses_per_thousand_variables = 0;
  std::uint32_t configuration = 0; // index into RunSet::configurations
  std::uint32_t family = 0;        // index into RunSet::families
  std::uint32_t instance = 0;      // index into RunSet::instances
  std::uint32_t timeout = 0;       // 0: none recorded; else 1 + index into RunSet::timeouts
  results::Outcome outcome = results::Outcome::solved;
  Column column = Column::solved;
  bool generated = false;
  bool has_fuel_used = false;
  bool has_memory = false;
  bool unsatisfiable = false; // the host refuted the formula

  bool decided() const { return results::verdict_of(column) == results::Verdict::decided; }
  std::optional<std::uint64_t> fuel() const {
    return has_fuel_used ? std::optional(fuel_used) : std::nullopt;
  }
};

// Texts end to end in blocks of a mebibyte (a longer one in a block of its own), each seen
// through a view: a text costs its bytes and 16, not a string object and a heap block. Moved, never
// copied, so that the views stay on their blocks.
class TextList {
public:
  std::string_view operator[](std::size_t i) const { return views_[i]; }
  std::size_t size() const { return views_.size(); }
  void push_back(std::string_view text);

private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t last_size_ = 0, room_ = 0; // of the last block, and what is left at its end
  std::vector<std::string_view> views_;
};

struct RunSet {
  std::vector<Configuration> configurations; // in order of first appearance
  std::vector<std::string> families;         // in natural order ("uf50" before "uf100")
  TextList instances;                        // each instance once: its path, or the generated
                                             // difficulty and seed
  std::vector<double> timeouts;              // the distinct timeouts of the runs
  std::vector<Run> runs;                     // one per record, in record order

  std::optional<double> timeout_of(const Run& run) const {
    return run.timeout == 0 ? std::nullopt : std::optional(timeouts[run.timeout - 1]);
  }
  std::string_view instance_of(const Run& run) const { return instances[run.instance]; }
};

// Groups records given one at a time, in order, into a RunSet: per run only what Run holds, per
// configuration, family and instance their texts once. A run that never started (invalid input)
// is held whole until finish, which finds its configuration among all the others, as is a claim
// of unsatisfiability's instance, which turns it wrong if some run solved it.
class RunSetBuilder {
public:
  void add(const results::RunRecord& record);
  std::size_t size() const { return set_.runs.size(); }
  RunSet finish();

private:
  using ConfigurationKey = std::tuple<std::string, std::optional<std::string>,
                                      std::optional<std::int64_t>, std::uint64_t, bool>;
  std::uint32_t configuration_of(const results::RunRecord& record);
  void note_values(std::size_t configuration, const results::RunRecord& record);

  // Each text once: the index of a text in its list, found through a table of the indices (open
  // addressing, 4 bytes a slot), so that a text is held once, in the list.
  class TextIndex {
  public:
    template <class Texts> std::uint32_t of(std::string_view text, Texts& texts);

  private:
    std::vector<std::uint32_t> slots_; // 1 + an index into the texts; 0: empty
  };

  RunSet set_;
  std::map<ConfigurationKey, std::uint32_t> configurations_;
  TextIndex families_, instances_;
  std::map<double, std::uint32_t> timeouts_;
  results::DigestSet solved_; // the identities of the instances some run solved
  std::vector<std::pair<std::size_t, results::Digest128>> claims_; // run, identity
  std::vector<std::pair<std::size_t, results::RunRecord>> unstarted_;
};

// Every record at once (tests and benchmarks).
RunSet group_runs(const std::vector<results::RunRecord>& records);

// Text order with digit runs compared as numbers: "n = 50" < "n = 100", "uf50" < "uf100".
bool natural_less(std::string_view a, std::string_view b);

} // namespace zun::report
