// zun bench --slurm: the sweep handed to Slurm as one job array instead of run here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/bench_command.hpp"
#include "cluster/batch_script.hpp"
#include "cluster/slurm_limits.hpp"
#include "cluster/sweep_manifest.hpp"

namespace CLI {
class App;
}

namespace zun::cli {

struct SlurmArguments {
  bool slurm = false;                  // --slurm
  std::optional<std::string> tasks;    // --slurm-tasks N
  std::optional<std::string> throttle; // --slurm-throttle K: tasks running at once
  std::vector<std::string> options;    // --slurm-option OPT, in order
  bool no_submit = false;              // --slurm-no-submit: write the script only
};

// Adds --slurm, --slurm-tasks, --slurm-throttle, --slurm-option and --slurm-no-submit to the
// bench command.
void add_slurm_options(CLI::App& bench, SlurmArguments& arguments);

struct SlurmSweep {
  cluster::SweepJob job;                      // what the batch script runs
  cluster::SweepManifest manifest;            // the plan, for zun collect
  std::optional<cluster::SlurmLimits> limits; // the cluster's, when they could be read
  std::string layout; // "10000 shards in 1000 tasks of 10 shards each: ...", when not one each
};

// Reads the cluster's limits (cluster::read_slurm_limits; a test gives its own).
using SlurmLimitsSource = std::function<Result<cluster::SlurmLimits>()>;

// The job of the sweep: the sweep's own options checked as zun bench checks them, --out taken as
// the results folder, which, like the plug-in and zun itself, the script names by absolute path.
// The array fits the cluster's limits, read after every other check (required to submit, used
// when they can be read otherwise): shards asked for beyond them are run several to a task;
// without --slurm-tasks the tasks are sized by the cases' expected work (cluster::tasks_for_work).
// A failure says why there is no job, with the status to end with.
Result<SlurmSweep> slurm_sweep(const BenchArguments& bench, const SlurmArguments& slurm,
                               const std::string& plugin_path,
                               const SlurmLimitsSource& read_limits);

// Writes the batch script and the sweep's manifest into the results folder (made when missing)
// and submits the script, unless --slurm-no-submit; prints the job id and the commands that
// follow it.
Result<int> slurm_bench_command(const BenchArguments& bench, const SlurmArguments& slurm);

} // namespace zun::cli
