// Where a report's runs came from: the configurations and their settings (timeout, fuel,
// hyperparameters), the zun version and plug-in SHA-256 that ran them, the machine and the
// dates. The records say nothing of the machine or the date: those are taken from the machine
// writing the report and from the files, and labelled so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/run_set.hpp"

namespace zun::report {

struct Machine {
  std::optional<std::string> cpu_model;
  std::optional<std::uint64_t> cores;
  std::optional<std::uint64_t> memory_bytes;
};

// The machine this process runs on (from /proc/cpuinfo, /proc/meminfo and the online CPUs).
Machine this_machine();

// What the report knows beyond the records.
struct Sources {
  std::vector<std::string> files; // the results files, as given
  std::string files_written;      // when they were last written, "" when unknown
  Machine report_machine;         // the machine writing the report
  std::vector<std::string> notes; // what reading the files left out (a half-written last line)
};

// The provenance as an HTML section: a table of the configurations, then machine and dates.
std::string provenance_section(const RunSet& set, const Sources& sources);

} // namespace zun::report
