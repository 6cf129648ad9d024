// What zun solve prints about one run: SAT competition style for people and scripts that read
// that, or one JSON object.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/run_challenge.hpp"
#include "sweep/run_record.hpp"

namespace zun::cli {

using host::RunContext;

// 'c' comment lines (outcome, saves, fuel, signature, memory counters, wall time), then
// "s SATISFIABLE" with 'v' lines of the solution, or "s UNKNOWN".
void print_human(std::FILE* out, const RunContext& context, const host::RunResult& result);

// One JSON object on one line.
void print_json(std::FILE* out, const RunContext& context, const host::RunResult& result);

} // namespace zun::cli
