// sweep.json in a results folder: the plan of the sweep its job array runs and the number of
// array tasks, so that zun collect can say which cases are still missing and in which shard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cluster/collect.hpp"
#include "io/result.hpp"
#include "sweep/case_numbers.hpp"
#include "sweep/sweep.hpp"

namespace zun::cluster {

inline constexpr const char* manifest_file_name = "sweep.json";

struct SweepManifest {
  host::SweepPlan plan;
  std::uint32_t tasks = 1;       // the sweep's shards (so named before a task could run several)
  std::uint32_t array_tasks = 0; // the job array's tasks, shard I run by task I mod array_tasks;
                                 //   0: one task per shard
};

// {"first_seed": A, "last_seed": B, "difficulties": [[N, K], ...], "files": [[PATH, FAMILY],
// ...], "solvers": [[NAME, [WORD, ...]], ...], "tasks": T} and a line feed, with "array_tasks": A
// before "tasks" when the array has fewer tasks than the sweep has shards.
std::string manifest_text(const SweepManifest& manifest);

// The manifest at path; nothing when there is no such file, a failure (bad input, "PATH: what is
// wrong") when it cannot be read as one.
Result<std::optional<SweepManifest>> read_manifest(const std::string& path);

struct SweepProgress {
  std::uint64_t cases = 0;                                         // of the sweep
  std::uint64_t done = 0;                                          // of them, in the collection
  std::vector<std::pair<std::uint32_t, std::uint64_t>> incomplete; // (shard, cases missing)
  std::vector<std::uint32_t> rerun; // the array tasks that run those shards, ascending
  std::uint64_t foreign = 0;        // collected runs that are no case of the sweep
};

// Holds collected runs against the plan, one case at a time as a merge goes: case number c of
// the plan (as host::case_at numbers them) belongs to shard c mod tasks.
class ProgressTally {
public:
  explicit ProgressTally(const SweepManifest& manifest);
  void add(const results::CaseKey& key);
  SweepProgress progress() const;

private:
  const SweepManifest& manifest_;
  host::CaseNumbers numbers_;
  std::vector<std::uint64_t> found_; // by task
  std::uint64_t done_ = 0;
  std::uint64_t foreign_ = 0;
};

// The tally of a whole collection.
SweepProgress sweep_progress(const SweepManifest& manifest, const Collection& collection);

} // namespace zun::cluster
