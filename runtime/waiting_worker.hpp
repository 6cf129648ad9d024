// A waiting worker: a process forked once from the host, with the plug-in already loaded, that
// forks the worker of each run on the host's request. A run then costs a request and a fork of a
// process that never ran the plug-in, instead of a fork of the host; each run's worker starts
// from the same state as one the host forks itself (the waiting worker never calls the plug-in,
// so its counters, its heap and any state of its own are as they were when it was loaded), and
// it is forked as a child of the host (CLONE_PARENT), which watches it as it watches its own.
#pragma once

#include <mutex>
#include <optional>
#include <sys/types.h>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/worker.hpp"

namespace zun::host {

class WaitingWorker {
public:
  // Forks nothing yet: the waiting worker starts with the first run. plugin must outlive this,
  // and the host must never call its entry_point itself (each run's worker would inherit what
  // the call left behind).
  explicit WaitingWorker(const PluginLibrary& plugin) : plugin_(plugin) {}
  ~WaitingWorker();
  WaitingWorker(const WaitingWorker&) = delete;
  WaitingWorker& operator=(const WaitingWorker&) = delete;

  // Starts the worker of one run of challenge's clauses on seed under options: they are sent to the waiting worker, which forks the run's worker. A waiting
  // worker that has ended (killed, or ended with the thread that started it) is replaced. Any
  // thread may start runs; they are sent one at a time. Throws std::system_error when no
  // worker can be started.
  StartedWorker start(const satisfiability::Challenge& challenge, const satisfiability::Seed& seed,
                      const RunOptions& options);

  // run_challenge through a worker of this: refused as run_challenge refuses an invalid
  // challenge, watched to its end (cancellation, when given, ends it as interrupted).
  RunResult run(const satisfiability::Challenge& challenge, const satisfiability::Seed& seed,
                const RunOptions& options, const Cancellation* cancellation = nullptr);

  // The waiting worker's process id, -1 while there is none (for tests).
  pid_t pid() const;

private:
  void launch();   // forks the waiting worker
  void end_wait(); // ends and reaps it
  // The run's worker, or nothing when the waiting worker has gone.
  std::optional<StartedWorker> request(const satisfiability::Challenge& challenge,
                                       const satisfiability::Seed& seed, const RunOptions& options);

  const PluginLibrary& plugin_;
  mutable std::mutex mutex_;
  pid_t pid_ = -1;
  int socket_ = -1; // the host's end of the request channel
  pid_t host_ = -1; // the process that forked the waiting worker
};

} // namespace zun::host
