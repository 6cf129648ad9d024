// The progress of a sweep on standard error: on a terminal one line rewritten in place as cases
// end; elsewhere (a log file, a batch job's output) a plain line at a fixed interval, so a log
// shows how far a long sweep got without a line per case.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zun::host {

struct ProgressCounts {
  std::uint64_t cases = 0;        // of the shard
  std::uint64_t done = 0;         // of them, recorded (now or before) or failed
  std::uint64_t solved = 0;       // of those done
  std::uint64_t running = 0;      // runs going on
  std::uint64_t failures = 0;     // cases whose runner gave no record
  std::uint64_t finished_now = 0; // runs ended in this sweep (for the time left)
};

class ProgressLine {
public:
  using Clock = std::chrono::steady_clock;
  // The interval of plain lines.
  static constexpr std::chrono::seconds plain_interval{30};

  // terminal: the line rewritten in place; else plain lines every interval. Written to fd.
  ProgressLine(int fd, bool terminal, std::chrono::seconds interval = plain_interval,
               std::function<Clock::time_point()> now = Clock::now);
  // Shows the counts when the form wants it now: on a terminal always, else once an interval
  // has passed since the last line. last ends the terminal's line (a plain form writes no last
  // line: the summary follows).
  void show(const ProgressCounts& counts, bool last);

private:
  int fd_;
  bool terminal_;
  std::chrono::seconds interval_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  Clock::time_point next_plain_;
};

// "42s", "3m07s", "2h05m00s".
std::string duration_text(double seconds);

} // namespace zun::host
