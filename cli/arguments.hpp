// Command-line values read strictly, each with a usage failure that names the option and the rule.
// Every number option goes through parse_unsigned or parse_real: decimal only, no sign, no blanks,
// no hexadecimal or other forms (strtod alone would take " 1" and "0x1").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"

namespace zun::cli {

// A decimal integer in [0, limit].
Result<std::uint64_t> parse_unsigned(std::string_view option, std::string_view text,
                                     std::uint64_t limit);

// A finite non-negative decimal real number: digits with an optional fraction and exponent
// ("2", "0.5", "1e10", "2.5E-3").
Result<double> parse_real(std::string_view option, std::string_view text);

// A number of seconds above zero (parse_real).
Result<double> parse_seconds(std::string_view option, std::string_view text);

// --jobs: runs at once, 1 to max_jobs; without it, the CPUs this process may use (usable_cpus).
inline constexpr unsigned max_jobs = 4096;
// What the default of --jobs is, for the help of every command that takes it.
inline constexpr const char* jobs_default_help =
    "the CPUs this process may use: the fewest of its affinity mask (taskset), its cgroup's "
    "cpu.max quota and SLURM_CPUS_PER_TASK";
Result<unsigned> parse_jobs(const std::optional<std::string>& text);

// The difficulty of --variables and --clauses-per-thousand, refused with a clear error where
// the instance generator would fault (an empty variable range, a clause count whose storage
// overflows) and where the instance could not be held in this machine's memory: a failure of the
// input (bad input), as is a malformed number.
Result<satisfiability::Difficulty> parse_difficulty(std::string_view variables,
                                                    std::string_view clauses_per_thousand);

} // namespace zun::cli
