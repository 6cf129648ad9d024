// The report's tables, as HTML: per family and configuration (counts and PAR-2), per generated
// difficulty, and per instance (each configuration's outcome and time, the best in bold).
#pragma once

#include <cstddef>
#include <string>

#include "report/instances.hpp"
#include "report/run_set.hpp"

namespace zun::report {

// A row per family of instance files and configuration, and with several families a total per
// configuration (generated runs included); empty when no run is of a file.
std::string family_table(const RunSet& set);

// A row per generated difficulty and configuration; empty when no run is of a generated
// instance.
std::string difficulty_table(const RunSet& set);

// A row per instance file (at most max_rows of them, the rest counted in a line below), a
// column per configuration: over its seeds the runs decided, the median time and quartiles;
// empty when no run is of a file.
std::string instance_table(const RunSet& set, const InstanceSet& instances, std::size_t max_rows);

} // namespace zun::report
