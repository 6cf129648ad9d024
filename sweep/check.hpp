// zun check: the proof of determinism a user can run. The plug-in's runs of results files are run
// again (all, or a sample chosen evenly) with the same plug-in, seed, hyperparameters, fuel and
// timeout (a portfolio's record: the worker it reports, alone on its seed), and every field the
// record table (record_fields.hpp) marks reproducible is compared: outcome, counts, saves,
// solution, refutation, fuel, signature, memory counters, ABI version and the solver's plan. A
// case in several files (or twice in one) is checked once, as zun collect keeps it once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/plugin_library.hpp"

namespace zun::host {

struct CheckOptions {
  unsigned jobs = 1;
  std::optional<std::uint64_t> sample; // check this many of the runs, spread evenly
  std::string plugin_sha256;           // of the plug-in the runs are checked with
};

enum class CheckFault {
  none,
  unreadable,     // a results file cannot be read, or holds a line that is not a record
  another_plugin, // a run was made with a plug-in of another SHA-256
};

struct CheckResult {
  CheckFault fault = CheckFault::none;
  std::string error;                   // why, when fault is not none
  std::uint64_t records = 0;           // in the files
  std::uint64_t checkable = 0;         // of them, runs of the plug-in on a case
  std::uint64_t checked = 0;           // of those, run again and compared
  std::uint64_t mismatched = 0;        // runs with at least one field that differs
  std::vector<std::string> mismatches; // "FILE:LINE: CASE: FIELD was A, now B", one per field
  std::vector<std::string> notes;      // what was not checked and why
};

// The runs not checked: repeats of a case, contenders' (another program, no metering), timed-out
// and interrupted ones (where a limit or a signal falls is not deterministic) and lines without a
// case (zun solve --json). Throws
// std::system_error when no runner can be started.
CheckResult check_results(const PluginLibrary& plugin, const std::vector<std::string>& files,
                          const CheckOptions& options);

} // namespace zun::host
