// zun solve -v: a 'c' progress line every few seconds while a run goes on, with the time since
// the solve began and the fuel the running worker has used, read from its memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "runtime/plugin_library.hpp"
#include "runtime/worker.hpp"

namespace zun::cli {

class SolveProgress {
public:
  SolveProgress(std::FILE* out, const host::PluginLibrary& plugin, std::int64_t fuel_budget,
                double interval_seconds);
  SolveProgress(const SolveProgress&) = delete; // its tick points back at it
  SolveProgress& operator=(const SolveProgress&) = delete;

  // The tick to watch each run with.
  const host::WatchTick& tick() const { return tick_; }
  // A sequence of restarts has started its run number run (from 0): the lines name it.
  void run_started(std::uint64_t run) { run_ = run; }

private:
  void print(pid_t worker) const;

  std::FILE* out_;
  const host::PluginLibrary& plugin_;
  std::int64_t fuel_budget_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::optional<std::uint64_t> run_;
  host::WatchTick tick_;
};

} // namespace zun::cli
