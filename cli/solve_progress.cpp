#include "cli/solve_progress.hpp"

#include <fmt/format.h>

#include "runtime/worker_fuel.hpp"

namespace zun::cli {

SolveProgress::SolveProgress(std::FILE* out, const host::PluginLibrary& plugin,
                             std::int64_t fuel_budget, double interval_seconds)
    : out_(out), plugin_(plugin),
      fuel_budget_(fuel_budget), tick_{interval_seconds, [this](pid_t worker) { print(worker); }} {}

void SolveProgress::print(pid_t worker) const {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = fmt::format("c progress: {:.1f} s", elapsed);
  if (run_)
    line += fmt::format(", run {} of the restarts", *run_ + 1);
  const auto remaining = host::read_worker_fuel(plugin_, worker);
  std::int64_t used = 0;
  if (remaining && !__builtin_sub_overflow(fuel_budget_, *remaining, &used) && used >= 0)
    line += fmt::format(", fuel used {}", used);
  else
    line += ", fuel used unknown";
  fmt::print(out_, "{}\n", line);
  std::fflush(out_);
}

} // namespace zun::cli
