// Where a report's runs came from: the configurations and their settings (timeout, fuel,
// hyperparameters), the zun version and plug-in SHA-256 that ran them, the contenders' command
// lines and versions, the machines, dates and job slots. Those last come from the sweep headers
// of the files; runs without one (older files, zun solve --json) are said to have none, and the
// page then names the machine writing the report and when the files were last written, labelled
// so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/run_set.hpp"

namespace zun::report {

using results::Machine;
using results::this_machine;

// A sweep header of the files and the index of the first run after it (runs from 0 over all the
// files in order): it covers the runs up to the next header of the same file.
struct HeaderAt {
  results::SweepHeader header;
  std::uint64_t first_run = 0;
  std::uint64_t end_run = 0; // the end of its file's runs
};

// What the report knows beyond the records.
struct Sources {
  std::vector<std::string> files; // the results files, as given
  std::string files_written;      // when they were last written, "" when unknown
  Machine report_machine;         // the machine writing the report
  std::vector<std::string> notes; // what reading the files left out (a half-written last line)
  std::vector<HeaderAt> headers;  // in order of first_run
};

// The provenance as an HTML section: a table of the configurations, then machine and dates.
std::string provenance_section(const RunSet& set, const Sources& sources);

} // namespace zun::report
