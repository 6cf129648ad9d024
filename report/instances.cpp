/*
 * Turns the flat list of runs into a grid of instances by configurations and answers questions
 * about the times in one cell. group_instances numbers the distinct instances in page order,
 * counts what falls in each cell's four lists, lays the lists out in one pool of floats, fills
 * them and sorts them. The SeedRuns methods then read that pool through pointers, so their answers
 * hold only once the grouping has finished and while the InstanceSet keeps its pools.
 */
#include "report/instances.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zun::report {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

// Adding 99 before dividing rounds up: of 10 runs the 75th percentile has rank (750 + 99) / 100 =
// 8, which is infinity when only 7 decided. The lower bound of 1 keeps percent 0 on the first run.
double SeedRuns::percentile_seconds(unsigned percent) const {
  const std::size_t n = runs();
  if (n == 0)
    return infinity;
  // Nearest rank: ceil(p n / 100), counted from 1 (the summary's rule).
  const std::size_t rank = std::max<std::size_t>(1, (std::size_t(percent) * n + 99) / 100);
  return rank <= decided() ? double(decided_seconds()[rank - 1]) : infinity;
}

bool SeedRuns::decided_by_median() const {
  return std::isfinite(median_seconds());
}

double SeedRuns::fastest_seconds() const {
  return decided() == 0 ? infinity : double(decided_seconds().front());
}

// One undecided run makes this infinite, as it ranks behind the decided ones.
double SeedRuns::slowest_seconds() const {
  return runs() > decided() || decided() == 0 ? infinity : double(decided_seconds().back());
}

InstanceSet group_instances(const RunSet& set) {
  InstanceSet out;
  const std::size_t configurations = set.configurations.size();
  std::vector<double> timeouts(configurations, 0);
  std::vector<bool> timed(configurations, true), ran(configurations, false);
  // The distinct (family, instance) pairs of the runs, as family << 32 | instance.
  std::vector<std::uint64_t> keys;
  keys.reserve(set.runs.size());
  for (const Run& run : set.runs) {
    keys.push_back(std::uint64_t(run.family) << 32 | run.instance);
    ran[run.configuration] = true;
    if (const std::optional<double> limit = set.timeout_of(run))
      timeouts[run.configuration] = std::max(timeouts[run.configuration], *limit);
    else
      timed[run.configuration] = false;
  }
  // Starts false for an empty set, which therefore gets no common timeout.
  bool every_timed = !set.runs.empty();
  double timeout = 0;
  for (std::size_t c = 0; c < configurations; ++c) {
    // One run without a limit leaves its configuration's timeout empty, and with it the common
    // one. Configurations that ran nothing have no say in the common one.
    const bool known = ran[c] && timed[c] && timeouts[c] > 0;
    out.configuration_timeouts.push_back(known ? std::optional(timeouts[c]) : std::nullopt);
    if (ran[c])
      every_timed = every_timed && known, timeout = std::max(timeout, timeouts[c]);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // Their places on the page: by family, then instance in natural order.
  std::vector<std::uint32_t> order(keys.size()), place(keys.size());
  for (std::uint32_t k = 0; k < order.size(); ++k)
    order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::uint32_t family_a = std::uint32_t(keys[a] >> 32),
                        family_b = std::uint32_t(keys[b] >> 32);
    if (family_a != family_b)
      return family_a < family_b;
    // The cast to 32 bits drops the family half of the key and leaves the instance index.
    return natural_less(set.instances[std::uint32_t(keys[a])],
                        set.instances[std::uint32_t(keys[b])]);
  });
  out.instances.resize(keys.size());
  for (std::uint32_t p = 0; p < order.size(); ++p) {
    // The inverse of order: from a key's sorted index to its row on the page.
    place[order[p]] = p;
    InstanceRuns& instance = out.instances[p];
    instance.family = std::uint32_t(keys[order[p]] >> 32);
    instance.instance = set.instances[std::uint32_t(keys[order[p]])];
  }
  order = {};
  // Each run's SeedRuns, and the size of its four lists.
  out.seed_runs.resize(keys.size() * configurations);
  std::vector<std::uint32_t> seeds_of(set.runs.size());
  // Lists 0 and 1 split the runs by decided, 2 and 3 by solved, so the fuel of a run decided
  // without a model goes to list 3.
  const auto list_of = [](const Run& run, bool fuel) -> unsigned {
    return fuel ? (run.column == Column::solved ? 2 : 3) : (run.decided() ? 0 : 1);
  };
  for (std::size_t r = 0; r < set.runs.size(); ++r) {
    const Run& run = set.runs[r];
    const std::uint64_t key = std::uint64_t(run.family) << 32 | run.instance;
    const std::size_t p =
        place[std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin())];
    seeds_of[r] = std::uint32_t(p * configurations + run.configuration);
    SeedRuns& seeds = out.seed_runs[seeds_of[r]];
    // In this pass starts holds counts, not positions.
    ++seeds.starts[list_of(run, false)];
    if (run.has_fuel_used)
      ++seeds.starts[list_of(run, true)];
    seeds.only_column = run.column;
    out.instances[p].satisfiable = out.instances[p].satisfiable || run.column == Column::solved;
  }
  keys = {};
  place = {};
  // The lists laid out one after another; each start first holds its list's end, and the runs,
  // taken from the last, fill each list from its end, which leaves it at the list's start and the
  // runs in their order.
  std::size_t total = 0;
  // Counts of 2, 1, 1, 0 become the ends 2, 3, 4, 4 and, once filled, the starts 0, 2, 3, 4. Then
  // decided() reads 2 and runs() reads 3.
  for (SeedRuns& seeds : out.seed_runs) {
    std::uint32_t end = 0;
    for (std::uint32_t& start : seeds.starts)
      end += start, start = end;
    seeds.size = end;
    total += end;
  }
  // Sized once, before pointers into it are handed out: growing it later would leave them
  // dangling.
  out.values.resize(total);
  float* next = out.values.data();
  for (SeedRuns& seeds : out.seed_runs)
    seeds.values = next, next += seeds.size;
  for (std::size_t r = set.runs.size(); r-- > 0;) {
    const Run& run = set.runs[r];
    SeedRuns& seeds = out.seed_runs[seeds_of[r]];
    // SeedRuns points to const floats; going through the offset in the pool gives a writable
    // pointer to the same place.
    float* values = out.values.data() + (seeds.values - out.values.data());
    values[--seeds.starts[list_of(run, false)]] = float(run.wall_seconds);
    if (run.has_fuel_used)
      values[--seeds.starts[list_of(run, true)]] = float(run.fuel_used);
  }
  for (std::size_t p = 0; p < out.instances.size(); ++p)
    out.instances[p].by_configuration = {out.seed_runs.data() + p * configurations, configurations};
  for (SeedRuns& seeds : out.seed_runs)
    for (unsigned k = 0; k < 4; ++k) {
      float* values = out.values.data() + (seeds.values - out.values.data());
      std::sort(values + seeds.starts[k], values + (k < 3 ? seeds.starts[k + 1] : seeds.size));
    }
  if (every_timed)
    out.timeout = timeout;
  return out;
}

// With a timeout of 60, an instance whose median run is undecided scores 120.
double par2_seconds(const SeedRuns& runs, double timeout) {
  return runs.decided_by_median() ? runs.median_seconds() : 2 * timeout;
}

} // namespace zun::report
