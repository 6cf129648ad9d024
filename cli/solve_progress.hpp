// zun solve -v: a 'c' progress line every few seconds while a run goes on, with the time since
// the solve began and the fuel the running worker has used, read from its memory; for a
// portfolio, one line for all its running workers.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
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

  // The tick to watch each run with; a portfolio's watching threads may share it.
  const host::WatchTick& tick() const { return tick_; }
  // A sequence of restarts has started its run number run (from 0): the lines name it.
  void run_started(std::uint64_t run) { run_ = run; }
  // The runs are a portfolio's workers, watched at once; with restarts, each reading is of all
  // the runs of its worker so far.
  void portfolio(std::size_t workers, bool restarts) {
    workers_ = expected_ = workers;
    sequences_ = restarts;
  }

private:
  using Clock = std::chrono::steady_clock;
  void on_reading(pid_t worker, std::optional<std::int64_t> used);
  std::string head(Clock::time_point now) const;

  std::FILE* out_;
  const host::PluginLibrary& plugin_;
  std::int64_t fuel_budget_;
  Clock::time_point start_ = Clock::now();
  std::optional<std::uint64_t> run_;
  std::size_t workers_ = 1;
  bool sequences_ = false;
  host::WatchTick tick_;
  std::mutex mutex_; // a portfolio's threads tick at once
  struct Reading {
    std::optional<std::int64_t> used;
    Clock::time_point at;
  };
  std::map<pid_t, Reading> latest_; // a portfolio's workers by process
  std::size_t expected_ = 1;        // the workers that read in the last line's round
  Clock::time_point last_line_ = start_;
};

} // namespace zun::cli
