// The per-run table for spreadsheets and plotting scripts: comma-separated values with a header
// line, quoted where a field holds a comma, a quote or a line break (RFC 4180), one row per run
// in the order of the results files. Absent fields are empty. A text cell that would start a
// formula (=, +, -, @, tab, carriage return) starts with ' instead.
#pragma once

#include <string>

#include "report/run_set.hpp"

namespace zun::report {

std::string runs_csv(const RunSet& set);

} // namespace zun::report
