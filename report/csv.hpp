// The per-run table for spreadsheets and plotting scripts: comma-separated values with a header
// line, quoted where a field holds a comma, a quote or a line break (RFC 4180), one row per run
// in the order of the results files. Absent fields are empty. A text cell that would start a
// formula (=, +, -, @, tab, carriage return) starts with ' instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/run_set.hpp"

namespace zun::report {

// The header line, with its line feed.
extern const std::string_view csv_header;

// The row of a run of the set, whose record this is: its configuration, family, instance and
// verdict as the set holds them, the rest as the record says.
std::string csv_row(const RunSet& set, const Run& run, const results::RunRecord& record);

// The header and a row per record, grouped as the report groups them (tests and benchmarks).
std::string runs_csv(const std::vector<results::RunRecord>& records);

} // namespace zun::report
