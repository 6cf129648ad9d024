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

// The CSV text of a set grouped with its CSV rows (RunSetBuilder); the header alone otherwise.
std::string runs_csv(const RunSet& set);

// The cells of a row that the record alone gives (all but those of its configuration, family,
// instance and verdict), appended to cells; the verdict's place within them to splits.
void append_record_cells(const results::RunRecord& record, std::string& cells,
                         std::vector<std::uint64_t>& splits);

} // namespace zun::report
