#include "cli/solve_progress.hpp"

#include <fmt/format.h>

#include "runtime/worker_fuel.hpp"

namespace zun::cli {

SolveProgress::SolveProgress(std::FILE* out, const host::PluginLibrary& plugin,
                             std::int64_t fuel_budget, double interval_seconds)
    : out_(out), plugin_(plugin), fuel_budget_(fuel_budget),
      tick_{interval_seconds,
            [this](pid_t worker) {
              on_reading(worker, host::read_worker_fuel_used(plugin_, worker, fuel_budget_));
            },
            [this](pid_t worker, std::optional<std::int64_t> used) { on_reading(worker, used); }} {}

std::string SolveProgress::head(Clock::time_point now) const {
  return fmt::format("c progress: {:.1f} s", std::chrono::duration<double>(now - start_).count());
}

void SolveProgress::on_reading(pid_t worker, std::optional<std::int64_t> used) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  std::string line = head(now);
  if (workers_ <= 1) {
    if (run_)
      line += fmt::format(", run {} of the restarts", *run_ + 1);
    line += used ? fmt::format(", fuel used {}", *used) : std::string(", fuel used unknown");
  } else {
    // Every watching thread ticks once an interval, all within moments of one another: the line
    // of a round sums its readings once every worker of the last round has read its own (a
    // worker that has ended reads no more: the round is then summed without it).
    latest_[worker] = {used, now};
    const auto interval = std::chrono::duration<double>(tick_.interval_seconds);
    if (now - last_line_ < 0.9 * interval)
      return; // this round's line is out
    std::size_t running = 0, unknown = 0;
    std::int64_t all = 0;
    for (const auto& [pid, reading] : latest_) {
      if (now - reading.at > 0.5 * interval)
        continue; // not of this round
      ++running;
      if (!reading.used || __builtin_add_overflow(all, *reading.used, &all))
        ++unknown;
    }
    if (running < expected_ && now - last_line_ < 1.4 * interval)
      return;
    expected_ = running;
    line += fmt::format(", {} of {} workers running, fuel used {} by {}", running, workers_, all,
                        sequences_ ? "their runs so far" : "them");
    if (unknown > 0)
      line += fmt::format(" ({} unknown)", unknown);
  }
  last_line_ = now;
  fmt::print(out_, "{}\n", line);
  std::fflush(out_);
}

} // namespace zun::cli
