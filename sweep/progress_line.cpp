/*
 * Turns a sweep's counts into one line of text and writes it to a descriptor. The constructor
 * takes the start from the given clock, and show measures the elapsed time and the plain intervals
 * from there.
 */
#include "sweep/progress_line.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "runtime/whole_transfer.hpp"
#include "runtime/worker.hpp"

namespace zun::host {

std::string duration_text(double seconds) {
  // Rounded before it is split, so 59.6 gives "1m00s" and not "60s".
  const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
  if (whole < 60)
    return fmt::format("{}s", whole);
  if (whole < 3600)
    return fmt::format("{}m{:02}s", whole / 60, whole % 60);
  return fmt::format("{}h{:02}m{:02}s", whole / 3600, whole / 60 % 60, whole % 60);
}

// Members are set in their declared order, now_ then start_ then next_plain_, and each one reads
// the one before.
ProgressLine::ProgressLine(int fd, bool terminal, std::chrono::seconds interval,
                           std::function<Clock::time_point()> now)
    : fd_(fd), terminal_(terminal), interval_(interval), now_(std::move(now)), start_(now_()),
      next_plain_(start_ + interval) {}

void ProgressLine::show(const ProgressCounts& counts, bool last) {
  const Clock::time_point now = now_();
  if (!terminal_ && (last || now < next_plain_))
    return;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // min keeps the subtraction from wrapping should done exceed cases.
  const std::uint64_t left = counts.cases - std::min(counts.cases, counts.done);
  std::string line;
  if (terminal_) {
    // The mean time per run ended now, times the cases left: 10 runs in 20 s with 30 left give
    // "1m00s".
    const std::string eta =
        left == 0 ? "0s"
        : counts.finished_now == 0
            ? "unknown"
            : duration_text(elapsed / double(counts.finished_now) * double(left));
    // The old line is cleared first, or a shorter one would leave its tail.
    line =
        fmt::format("\r\033[Kzun bench: {}/{} done, {} solved, {} elapsed, {} left{}", counts.done,
                    counts.cases, counts.solved, duration_text(elapsed), eta, last ? "\n" : "");
  } else {
    // Whole intervals from the start, so a slow tick does not make the lines drift.
    while (next_plain_ <= now)
      next_plain_ += interval_;
    line = fmt::format("zun bench: {} elapsed: {} of {} cases done, {} running, {} left, {} "
                       "failures, {} solved\n",
                       duration_text(elapsed), counts.done, counts.cases, counts.running, left,
                       counts.failures, counts.solved);
  }
  write_all(fd_, line.data(), line.size());
}

} // namespace zun::host
