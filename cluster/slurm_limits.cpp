/*
 * Asks Slurm for its configured limits and works out how many array tasks a sweep should get. The
 * output of scontrol goes through a line parser into a SlurmLimits, whose smaller limit caps an
 * array. The task count is a separate calculation from worst-case running time, and its caller
 * passes the cap in.
 */
#include "cluster/slurm_limits.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cluster/submit.hpp"
#include "io/decimal.hpp"

namespace zun::cluster {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

} // namespace

Result<SlurmLimits> parse_slurm_limits(std::string_view text) {
  SlurmLimits limits;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a line feed; taking all the remaining text then ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      continue;
    const std::string_view name = trimmed(line.substr(0, equals));
    std::uint64_t* limit = name == "MaxArraySize"  ? &limits.max_array_size
                           : name == "MaxJobCount" ? &limits.max_job_count
                                                   : nullptr;
    if (limit == nullptr)
      continue;
    const std::string_view value = trimmed(line.substr(equals + 1));
    // The digit check comes first, so a sign, a unit or a word becomes a failure naming the
    // setting.
    const auto count =
        host::all_digits(value) ? host::parse_decimal(value, std::uint64_t{1} << 32) : std::nullopt;
    if (!count)
      return failure(exit_system, "scontrol show config gives {} as '{}', not a count", name,
                     value);
    *limit = *count;
  }
  return limits;
}

Result<SlurmLimits> read_slurm_limits() {
  const Result<ProgramRun> ran = run_program("scontrol", {"show", "config"});
  if (!ran)
    return ran.failure();
  const ProgramRun& run = *ran;
  if (run.exit_status != 0) {
    std::string message = run.err.substr(0, run.err.find('\n'));
    return failure(exit_system, "scontrol show config failed (exit status {}){}{}", run.exit_status,
                   message.empty() ? "" : ": ", message);
  }
  return parse_slurm_limits(run.out);
}

std::uint64_t most_array_tasks(const SlurmLimits& limits) {
  // Task ids start at 0, so MaxArraySize tasks end at id MaxArraySize - 1, the highest Slurm
  // accepts.
  return std::min(limits.max_array_size, limits.max_job_count);
}

std::uint64_t tasks_for_work(std::uint64_t cases, std::optional<double> timeout_seconds,
                             unsigned slots_per_case, unsigned jobs_per_task,
                             std::uint64_t otherwise_tasks, std::uint64_t most_tasks) {
  std::uint64_t tasks = otherwise_tasks;
  if (timeout_seconds && *timeout_seconds > 0) {
    // With a 60 s timeout, 2 slots a case and 4 jobs a task, a case costs 60 * 2 / 4 = 30 s of a
    // task.
    const double per_case = *timeout_seconds * double(std::max(1u, slots_per_case)) /
                            double(std::max(1u, jobs_per_task));
    const double wanted = std::ceil(double(cases) * per_case / target_task_seconds);
    // Compared as doubles before the cast, since converting a value too large for 64 bits is
    // undefined.
    tasks = wanted >= double(cases) ? cases : static_cast<std::uint64_t>(wanted);
  }
  // The upper bound is kept at 1 or more because clamp needs ordered bounds; zero cases still give
  // one task.
  return std::clamp<std::uint64_t>(tasks, 1,
                                   std::max<std::uint64_t>(1, std::min(cases, most_tasks)));
}

} // namespace zun::cluster
