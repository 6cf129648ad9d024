// What a run will hold before it starts, against what the machine and the process limits
// leave: a tiny file naming 2^31 variables must be refused with a line, not by the kernel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::host {

// Lower bounds, in bytes: what any run of the challenge holds whichever path the solver takes.
struct MemoryEstimate {
  std::uint64_t host = 0;   // the one save the host keeps (a byte per variable)
  std::uint64_t worker = 0; // the plug-in's forced-value flags (two bytes per variable), its
                            // save (one more) and its copy of the clauses
};
MemoryEstimate estimate_run_memory(const satisfiability::Challenge& challenge);

// A byte per variable: what a check of an assignment holds (zun verify).
MemoryEstimate estimate_check_memory(const satisfiability::Challenge& challenge);

// What is there to be had now.
struct MemoryRoom {
  std::optional<std::uint64_t> available;     // MemAvailable of /proc/meminfo
  std::optional<std::uint64_t> address_space; // RLIMIT_AS (ulimit -v) less what this process
                                              // maps already; a forked worker starts from that
};
MemoryRoom memory_room();

// The line that refuses work (what: "the run", "the check") whose estimate does not fit the room
// ("not enough memory: ..."), or nothing when it fits as far as can be told.
std::optional<std::string> memory_refusal(const MemoryEstimate& estimate, const MemoryRoom& room,
                                          std::string_view what);

} // namespace zun::host
