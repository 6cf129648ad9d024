// The fuel a running worker has left, read from its memory while it runs: the worker is a fork
// of this process, so the plug-in's __fuel_remaining is at the same address in both. A
// portfolio's sequence of restarts forks its runs itself, out of the host's reach: it reads
// them so and publishes its total in memory it shares with the host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>

#include "runtime/plugin_library.hpp"

namespace zun::host {

// __fuel_remaining of the plug-in in the worker pid (a child of this process); nothing when the
// worker is gone or its memory cannot be read (process_vm_readv refused).
std::optional<std::int64_t> read_worker_fuel(const PluginLibrary& plugin, pid_t pid);

// The fuel the worker pid has used of fuel_budget so far; nothing when it cannot be read or is
// no use of that budget (below 0, or beyond what a signed 64-bit count holds).
std::optional<std::int64_t> read_worker_fuel_used(const PluginLibrary& plugin, pid_t pid,
                                                  std::int64_t fuel_budget);

// One count per sequence worker of a portfolio, in anonymous shared memory mapped before the
// workers are forked: each publishes the fuel its runs have used so far (those ended and the
// one going on), the host reads it for its progress lines.
class SequenceFuel {
public:
  // Throws std::system_error when the memory cannot be mapped.
  explicit SequenceFuel(std::size_t workers);
  ~SequenceFuel();
  SequenceFuel(const SequenceFuel&) = delete;
  SequenceFuel& operator=(const SequenceFuel&) = delete;

  void publish(std::size_t worker, std::int64_t used);
  // Nothing before worker's first publish.
  std::optional<std::int64_t> used(std::size_t worker) const;

private:
  std::atomic<std::int64_t>* counts_ = nullptr;
  std::size_t workers_ = 0;
};

// Where a sequence worker publishes, and how often it reads its run.
struct SequenceFuelSlot {
  SequenceFuel* fuel = nullptr;
  std::size_t worker = 0;
  double interval_seconds = 1;
};

} // namespace zun::host
