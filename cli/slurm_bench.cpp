#include "cli/slurm_bench.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "cli/plugin_location.hpp"
#include "cluster/submit.hpp"
#include "io/exit_codes.hpp"
#include "io/output_file.hpp"

namespace zun::cli {

namespace {

namespace fs = std::filesystem;

// Array tasks when --slurm-tasks is not given and the cases' work is unknown: one per case up to
// this many. Well below the MaxArraySize of a default Slurm (1001), and shards of a large sweep
// stay long enough that a task's start-up is noise.
constexpr std::uint64_t default_tasks = 100;

// "MaxArraySize 1001" or "MaxJobCount 500": the limit that bounds the array.
std::string binding_limit(const cluster::SlurmLimits& limits) {
  return limits.max_job_count < limits.max_array_size
             ? fmt::format("MaxJobCount is {} (every task of an array counts as a job)",
                           limits.max_job_count)
             : fmt::format("MaxArraySize is {} (task ids 0 to {})", limits.max_array_size,
                           limits.max_array_size - 1);
}

std::string absolute(const std::string& path) {
  return fs::absolute(fs::path(path)).lexically_normal().string();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

void add_slurm_options(CLI::App& bench, SlurmArguments& arguments) {
  bench.add_flag("--slurm", arguments.slurm,
                 "Do not run the sweep here: write a Slurm batch script into the --out folder "
                 "and submit it as one job array, task I running shard I/N into shard-I.jsonl");
  bench.add_option("--slurm-tasks", arguments.tasks,
                   "Shards of --slurm, one array task each (default: sized by the cases' work, "
                   "within the cluster's MaxArraySize and MaxJobCount); beyond those limits each "
                   "task runs several shards");
  bench.add_option("--slurm-throttle", arguments.throttle,
                   "At most K array tasks running at once (the array's %K), leaving the rest of "
                   "the cluster to others");
  bench.add_option("--slurm-option", arguments.options,
                   "An sbatch option for the batch script, one word, e.g. "
                   "--slurm-option=--time=01:00:00; may be repeated");
  bench.add_flag("--slurm-no-submit", arguments.no_submit,
                 "With --slurm: write the batch script but do not submit it");
}

namespace {

// The array's tasks (and their throttle) within the cluster's limits, read here, after every
// other check, so that a mistake on the command line is reported without asking Slurm. Shards
// asked for beyond the limits are run several to a task, said in layout.
Result<void> size_array(cluster::SweepJob& job, const BenchSettings& settings,
                        std::optional<std::uint64_t> given_tasks, const SlurmArguments& slurm,
                        const SlurmLimitsSource& read_limits,
                        std::optional<cluster::SlurmLimits>& limits, std::string& layout) {
  const std::uint64_t cases = settings.cases;
  if (given_tasks && (*given_tasks == 0 || *given_tasks > cases))
    return failure(exit_usage, "--slurm-tasks {}: the sweep has {} cases, so 1 to {} tasks",
                   *given_tasks, cases, std::min(cases, cluster::max_tasks));
  // A script only written is fitted to this machine's Slurm when there is one.
  Result<cluster::SlurmLimits> read = read_limits();
  if (!read && !slurm.no_submit)
    return failure(exit_system,
                   "cannot read the cluster's limits on job arrays before submitting: {}; or "
                   "write the script with --slurm-no-submit and submit it by hand",
                   read.failure().message);
  if (read)
    limits = *read;
  const std::uint64_t most_tasks =
      limits ? std::min(cluster::most_array_tasks(*limits), cluster::max_tasks)
             : cluster::max_tasks;
  std::uint64_t tasks = cluster::tasks_for_work(
      cases, settings.options.run.timeout_seconds, std::max(1u, settings.options.portfolio),
      job.jobs_per_task, std::min(cases, default_tasks), most_tasks);
  if (given_tasks) {
    tasks = *given_tasks;
    if (tasks > most_tasks) {
      // More shards than the array may have tasks: each task runs several, as evenly as they go.
      if (most_tasks == 0)
        return failure(exit_usage,
                       "--slurm-tasks {}: this cluster takes no job array: its {} (scontrol show "
                       "config)",
                       *given_tasks, binding_limit(*limits));
      const std::uint64_t per_task = (tasks + most_tasks - 1) / most_tasks;
      tasks = (*given_tasks + per_task - 1) / per_task;
      job.shards = static_cast<std::uint32_t>(*given_tasks);
      layout = fmt::format("{} shards in {} tasks of {}{} shards each: {} (scontrol show config)",
                           *given_tasks, tasks, *given_tasks % tasks == 0 ? "" : "up to ", per_task,
                           binding_limit(*limits));
    }
  }
  job.tasks = static_cast<std::uint32_t>(tasks);
  if (slurm.throttle) {
    const Result<std::uint64_t> throttle =
        parse_unsigned("--slurm-throttle", *slurm.throttle, job.tasks);
    if (!throttle)
      return throttle.failure();
    if (*throttle == 0)
      return failure(exit_usage, "--slurm-throttle 0: give 1 to {} tasks running at once",
                     job.tasks);
    job.throttle = static_cast<std::uint32_t>(*throttle);
  }
  return {};
}

} // namespace

Result<SlurmSweep> slurm_sweep(const BenchArguments& bench, const SlurmArguments& slurm,
                               const std::string& plugin_path,
                               const SlurmLimitsSource& read_limits) {
  if (bench.shard || bench.resume)
    return failure(exit_usage,
                   "{} is the batch script's own: each array task runs its shard with --resume",
                   bench.shard ? "--shard" : "--resume");
  if (!bench.out || bench.out->empty())
    return Failure{
        exit_usage,
        "--slurm needs --out FOLDER: the results folder that the array tasks write into"};
  for (const std::string& option : slurm.options)
    if (const std::string refused = cluster::check_slurm_option(option); !refused.empty())
      return Failure{exit_usage, "--slurm-option: " + refused};
  std::optional<std::uint64_t> given_tasks;
  if (slurm.tasks) {
    const Result<std::uint64_t> tasks =
        parse_unsigned("--slurm-tasks", *slurm.tasks, cluster::max_tasks);
    if (!tasks)
      return tasks.failure();
    given_tasks = *tasks;
  }
  // The sweep's own options are checked here as each array task will check them, so that a
  // mistake is reported now rather than by every task.
  BenchArguments checked = bench;
  checked.out.reset();
  // Each task walks the same paths wherever it runs: they are named absolutely in the script, and
  // so in the manifest's plan, so that the runs' instance paths match it.
  for (std::string& path : checked.paths)
    path = path.starts_with("@") ? "@" + absolute(path.substr(1)) : absolute(path);
  checked.shard =
      fmt::format("0/{}", std::max<std::uint64_t>(given_tasks.value_or(default_tasks), 1));
  // A task without --jobs runs one case at a time: a portfolio's workers are its slots.
  if (!bench.jobs && bench.portfolio)
    checked.jobs = *bench.portfolio;
  const Result<BenchSettings> settings = read_bench_arguments(checked);
  if (!settings)
    return settings.failure();
  cluster::SweepJob job;
  job.jobs_per_task = checked.jobs ? settings->options.jobs : 1;
  const auto zun = zun_binary_path();
  if (!zun)
    return Failure{exit_system,
                   "the location of the zun binary is unknown, so the batch script cannot name it"};
  job.zun = *zun;
  job.results_folder = absolute(*bench.out);
  if (const std::string refused = cluster::check_results_folder(job.results_folder);
      !refused.empty())
    return Failure{exit_usage, "--out: " + refused};
  job.slurm_options = slurm.options;
  checked.run.plugin = absolute(plugin_path);
  job.sweep_arguments = array_task_arguments(checked);
  std::optional<cluster::SlurmLimits> limits;
  std::string layout;
  if (Result<void> sized =
          size_array(job, *settings, given_tasks, slurm, read_limits, limits, layout);
      !sized)
    return std::move(sized).failure();
  return SlurmSweep{job,
                    cluster::SweepManifest{settings->plan, cluster::shard_count(job), job.tasks},
                    limits, layout};
}

Result<int> slurm_bench_command(const BenchArguments& bench, const SlurmArguments& slurm) {
  // The plug-in is loaded once here, so that a wrong one is reported now, not by every task.
  Result<std::unique_ptr<host::PluginLibrary>> plugin = load_plugin(bench.run.plugin);
  if (!plugin)
    return std::move(plugin).failure();
  const Result<SlurmSweep> sweep =
      slurm_sweep(bench, slurm, (*plugin)->path(), cluster::read_slurm_limits);
  if (!sweep)
    return sweep.failure();
  const cluster::SweepJob& job = sweep->job;
  if (!sweep->layout.empty())
    fmt::print("zun bench: {}\n", sweep->layout);

  std::error_code made;
  fs::create_directories(job.results_folder, made);
  if (made)
    return failure(exit_system, "cannot make the results folder {}: {}", job.results_folder,
                   made.message());
  const std::string script_path = job.results_folder + "/" + cluster::script_file_name;
  const std::string script = cluster::batch_script(job);
  // The tasks resume from the shards they find; shards of another sweep would pass for runs of
  // this one.
  std::error_code exists;
  if (fs::exists(script_path, exists) && read_file(script_path) != script)
    return failure(exit_usage,
                   "{} holds the batch script of another sweep (or of other Slurm settings); "
                   "give the new sweep a folder of its own, or remove the old script to reuse it",
                   job.results_folder);
  const std::string manifest = cluster::manifest_text(sweep->manifest);
  for (const auto& [path, text] :
       {std::pair{job.results_folder + "/" + cluster::manifest_file_name, &manifest},
        std::pair{script_path, &script}}) {
    Result<void> written = host::write_output(path, [text = text](std::FILE* out) {
      return std::fwrite(text->data(), 1, text->size(), out) == text->size();
    });
    if (!written)
      return std::move(written).failure();
  }
  if (slurm.no_submit) {
    fmt::print("Wrote {} ({} array task{}); submit it with: sbatch {}\n", script_path, job.tasks,
               job.tasks == 1 ? "" : "s", cluster::shell_word(script_path));
    return 0;
  }

  const Result<std::string> id = cluster::submit_batch_script(script_path);
  if (!id)
    return id.failure();
  const std::string folder = cluster::shell_word(job.results_folder);
  fmt::print("Submitted job array {} ({} task{}{}) of {}\n"
             "  follow it:    squeue -j {}   (sacct -j {} once it has ended)\n"
             "  task I logs:  {}/slurm-{}_I.out, runs in {}/shard-I.jsonl\n"
             "  rerun task I: sbatch --array=I {}\n"
             "  merge:        zun collect {}\n",
             *id, job.tasks, job.tasks == 1 ? "" : "s",
             fmt::format("; the cluster takes up to {}: MaxArraySize {}, MaxJobCount {}",
                         cluster::most_array_tasks(*sweep->limits), sweep->limits->max_array_size,
                         sweep->limits->max_job_count),
             cluster::shell_word(script_path), *id, *id, folder, *id, folder,
             cluster::shell_word(script_path), folder);
  return 0;
}

} // namespace zun::cli
