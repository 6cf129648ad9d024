// zun bench: the options of a sweep, read in one place so that every way of running it (here,
// on this machine; or split over a cluster by slurm_bench) takes them alike.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/bench_options.hpp"
#include "io/result.hpp"
#include "sweep/sweep.hpp"

namespace zun::cli {

// The options checked and read.
struct BenchSettings {
  host::SweepPlan plan;
  std::uint64_t cases = 0; // of the whole plan (below 2^64)
  host::Shard shard;
  host::SweepOptions options; // progress: in place on a terminal, else a line a half minute
  std::map<std::string, std::string> solver_versions; // --solver-version, by contender name
};

// Where and when the sweep runs: this machine, now, its job slots, and each solver's command and
// version (as given, else asked of the program with --version).
results::SweepHeader sweep_header(const BenchSettings& settings);

// The settings, or the failure to end with (a bad command line, or a difficulty or path the sweep
// cannot serve).
Result<BenchSettings> read_bench_arguments(const BenchArguments& arguments);

} // namespace zun::cli
