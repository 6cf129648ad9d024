// The batch script of a sweep on Slurm: one job array whose task I runs shard I of the sweep with
// `zun bench` into a JSON-lines file of its own in the results folder, or, when the sweep has more
// shards than the array has tasks, shards I, I + T, I + 2T, ... one after another, each into its
// own file. The script is a plain
// file a user can read and submit by hand; it names every path it needs and every option of the
// sweep, and reads nothing from the submitting shell's environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zun::cluster {

struct SweepJob {
  std::string zun;                          // absolute path of the zun binary the tasks run
  std::vector<std::string> sweep_arguments; // zun bench options of the sweep, paths absolute,
                                            //   without --shard, --out, --resume and --jobs
  std::string results_folder;               // absolute; shards, logs and the script live here
  std::uint32_t tasks = 1;                  // array tasks (>= 1)
  std::uint32_t shards = 0;                 // shards of the sweep (>= tasks); 0: one per task
  std::uint32_t throttle = 0;               // tasks running at once (the array's %K); 0: any
  std::uint32_t jobs_per_task = 1;          // --jobs of each task and its --cpus-per-task
  std::vector<std::string> slurm_options;   // further sbatch options, one word each, checked
                                            //   by check_slurm_option
  std::string job_name = "zun-bench";
};

// The most array tasks where the cluster's limits are not known: Slurm's own bound on the size of
// an array (MaxArraySize at most 4000001, so task ids up to 4000000). A cluster's own limits
// (slurm_limits.hpp) are usually far lower.
inline constexpr std::uint64_t max_tasks = 4000000;

// The shards of the job: one per task unless it names more.
std::uint32_t shard_count(const SweepJob& job);

// The array task that runs shard I: I mod tasks.
inline std::uint32_t task_of_shard(std::uint32_t shard, std::uint32_t tasks) {
  return shard % tasks;
}

// The first array task id; shard I of N is task I when there is one shard per task.
inline constexpr std::uint32_t first_task = 0;

inline constexpr const char* script_file_name = "zun-bench.sbatch";

// shard-I.jsonl: the runs of array task I.
std::string shard_file_name(std::uint32_t task);

// Why an sbatch option given by the user cannot go into the script, empty when it can: it must
// be one word starting with '-', without control characters (a line feed would end the #SBATCH
// line and start a line of shell), and must not set the array, which is the shard layout.
std::string check_slurm_option(std::string_view option);

// Why a results folder cannot be named in the script, empty when it can: its path goes into
// #SBATCH and comment lines, which a control character (a line feed above all) would end.
std::string check_results_folder(std::string_view path);

// The text as one word of a POSIX shell: unchanged when it holds only characters that need no
// quoting, else in single quotes (a single quote inside written '\'').
std::string shell_word(std::string_view text);

// The text as one word of an #SBATCH line, which sbatch splits at blanks, ends at an unquoted
// '#' and unquotes: unchanged when plain, else in double quotes with '"' and '\' escaped.
std::string sbatch_word(std::string_view text);

// The whole script.
std::string batch_script(const SweepJob& job);

} // namespace zun::cluster
