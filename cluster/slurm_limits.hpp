// The limits of a Slurm cluster that bound a job array, read from `scontrol show config` before
// a sweep is submitted, so that an array that cannot fit is refused with the limit named (sbatch's
// own refusal names no limit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/result.hpp"

namespace zun::cluster {

struct SlurmLimits {
  // An array's task ids run below MaxArraySize (Slurm's default 1001: ids 0 to 1000).
  std::uint64_t max_array_size = 1001;
  // Jobs the controller holds at once; each task of an array counts as one (default 10000).
  std::uint64_t max_job_count = 10000;
};

// The limits in the text `scontrol show config` prints ("MaxArraySize = 1001" lines); a limit
// the text does not name keeps Slurm's default. A failure (a system one: the text is Slurm's)
// when a value given is not a count.
Result<SlurmLimits> parse_slurm_limits(std::string_view text);

// Runs `scontrol show config`; a system failure when it cannot be run or fails.
Result<SlurmLimits> read_slurm_limits();

// The most tasks an array may have under the limits (task ids from 0).
std::uint64_t most_array_tasks(const SlurmLimits& limits);

// A task should run for minutes: the scheduler starts a few tasks a second, so an array of
// short tasks spends its time waiting on it.
inline constexpr double target_task_seconds = 600;

// The tasks of an array over cases: with a timeout, enough that each task runs about
// target_task_seconds when every case takes its timeout (a case's slots over the task's jobs);
// without, otherwise_tasks. Always 1 to the cases and to most_tasks.
std::uint64_t tasks_for_work(std::uint64_t cases, std::optional<double> timeout_seconds,
                             unsigned slots_per_case, unsigned jobs_per_task,
                             std::uint64_t otherwise_tasks, std::uint64_t most_tasks);

} // namespace zun::cluster
