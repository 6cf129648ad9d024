/*
 * Finds how many CPUs this process can really use and which limit decided it. usable_cpus starts
 * from the affinity mask and lets the cgroup quota and then the Slurm variable replace it, each
 * only when strictly lower, so on a tie the earlier limit keeps its name. A source that is absent
 * or does not parse counts as no limit, not as an error.
 */
#include "cli/usable_cpus.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sched.h>
#include <unistd.h>
#include <vector>

#include "io/decimal.hpp"

namespace zun::cli {

namespace {

// Counts are parsed as 64-bit numbers; this cap keeps the casts to unsigned from losing bits.
constexpr std::uint64_t most_cpus = std::numeric_limits<unsigned>::max();

// The CPUs of the affinity mask; the cores online when it cannot be read.
unsigned affinity_cpus() {
  // The kernel refuses a set narrower than its own mask, so the size doubles from 1024 CPUs until
  // the call succeeds.
  for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr)
      break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read)
      return static_cast<unsigned>(std::max(count, 1));
    if (errno != EINVAL) // EINVAL: the mask is wider than the set
      break;
  }
  return static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// The tightest cpu.max from this process's cgroup (v2) up to the root.
std::optional<unsigned> cgroup_cpus() {
  std::ifstream membership("/proc/self/cgroup");
  std::string line, path;
  while (std::getline(membership, line))
    if (line.rfind("0::", 0) == 0)
      path = line.substr(3);
  if (path.empty() || path.front() != '/')
    return std::nullopt;
  std::optional<unsigned> fewest;
  // A parent's quota binds its children too, so each level is read: /a/b, then /a, then /. A level
  // without a readable cpu.max is passed over.
  for (;;) {
    std::ifstream limit("/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cpu.max");
    std::string text;
    if (limit && std::getline(limit, text))
      if (const auto cpus = cpus_of_quota(text); cpus && (!fewest || *cpus < *fewest))
        fewest = cpus;
    if (path == "/")
      return fewest;
    const std::size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

} // namespace

std::optional<unsigned> cpus_of_quota(std::string_view cpu_max) {
  while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' '))
    cpu_max.remove_suffix(1);
  const std::size_t blank = cpu_max.find(' ');
  if (blank == std::string_view::npos)
    return std::nullopt;
  const std::string_view quota = cpu_max.substr(0, blank), period = cpu_max.substr(blank + 1);
  constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  const auto q = host::all_digits(quota) ? host::parse_decimal(quota, limit) : std::nullopt;
  const auto p = host::all_digits(period) ? host::parse_decimal(period, limit) : std::nullopt;
  if (!q || !p || *q == 0 || *p == 0)
    return std::nullopt; // "max PERIOD": no quota
  // Dividing first avoids the overflow that adding the period to the quota could cause. "150000
  // 100000" gives 1 + 1 = 2, and "50000 100000" gives 0 + 1 = 1, so the result is never 0.
  return static_cast<unsigned>(std::min(*q / *p + (*q % *p != 0 ? 1 : 0), most_cpus));
}

std::optional<unsigned> cpus_of_slurm(std::string_view value) {
  const auto cpus = host::all_digits(value) ? host::parse_decimal(value, most_cpus) : std::nullopt;
  if (!cpus || *cpus == 0)
    return std::nullopt;
  return static_cast<unsigned>(*cpus);
}

UsableCpus usable_cpus() {
  UsableCpus usable{affinity_cpus(), "the affinity mask"};
  if (const auto cpus = cgroup_cpus(); cpus && *cpus < usable.count)
    usable = {*cpus, "the cgroup's cpu.max"};
  if (const char* slurm = std::getenv("SLURM_CPUS_PER_TASK"))
    if (const auto cpus = cpus_of_slurm(slurm); cpus && *cpus < usable.count)
      usable = {*cpus, "SLURM_CPUS_PER_TASK"};
  return usable;
}

} // namespace zun::cli
