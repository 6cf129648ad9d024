// The CPUs this process may run on, the default of --jobs: the fewest of its affinity mask
// (taskset, cpusets), its cgroup's CPU quota (cpu.max, a container's or a systemd unit's) and a
// Slurm allocation's SLURM_CPUS_PER_TASK. More runs than these only share them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zun::cli {

struct UsableCpus {
  unsigned count = 1;
  std::string limited_by; // "the affinity mask", "the cgroup's cpu.max", "SLURM_CPUS_PER_TASK"
};

UsableCpus usable_cpus();

// The CPUs a cgroup v2 cpu.max text allows ("QUOTA PERIOD", microseconds): the quota over the
// period, rounded up; nothing for "max" (no limit) or a text that is not one.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max);

// The CPUs of SLURM_CPUS_PER_TASK's value: a decimal count above zero; nothing otherwise.
std::optional<unsigned> cpus_of_slurm(std::string_view value);

} // namespace zun::cli
