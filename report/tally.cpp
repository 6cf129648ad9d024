/*
 * Makes one pass over a group of runs, counting verdicts and collecting times and fuel, then
 * derives the mean and medians from what was collected.
 */
#include "report/tally.hpp"

namespace zun::report {

Tally tally(const std::vector<const Run*>& runs) {
  Tally t;
  std::vector<double> walls;
  std::vector<std::uint64_t> fuels;
  // Summed in long double: a mean of times near the largest double is still a number.
  long double penalised = 0;
  // Starts false for no runs, which also keeps the division by t.runs below away from zero.
  bool every_run_timed = !runs.empty();
  for (const Run* run : runs) {
    const RunRecord& record = *run->record;
    ++t.runs;
    switch (run->verdict) {
    case Verdict::solved:
      ++t.solved;
      break;
    case Verdict::unsatisfiable:
      ++t.unsatisfiable;
      break;
    case Verdict::wrong:
      ++t.wrong;
      break;
    case Verdict::timed_out:
      ++t.timed_out;
      break;
    case Verdict::fuel_exhausted:
      ++t.fuel_exhausted;
      break;
    case Verdict::crashed:
      ++t.crashed;
      break;
    case Verdict::invalid_input:
      ++t.invalid_input;
      break;
    // Counted in runs alone, so the verdict counts may add up to less than runs.
    case Verdict::other:
      break;
    }
    walls.push_back(record.wall_seconds);
    if (record.fuel_used)
      fuels.push_back(*record.fuel_used);
    if (record.memory_max && *record.memory_max >= 0)
      t.peak_memory = std::max<std::uint64_t>(t.peak_memory.value_or(0), *record.memory_max);
    every_run_timed &= record.timeout.has_value();
    if (record.timeout)
      penalised += run->decided() ? record.wall_seconds : 2.0L * *record.timeout;
  }
  // With timeouts of 10 s, one run solved in 4 s and one timed out give (4 + 20) / 2 = 12.
  if (every_run_timed)
    t.par2 = double(penalised / t.runs);
  if (!walls.empty())
    t.median_wall_seconds = percentile(walls, 50);
  if (!fuels.empty())
    t.median_fuel_used = percentile(fuels, 50);
  return t;
}

} // namespace zun::report
