// Where and when a sweep ran, once per sweep in its results file: a header line
// {"sweep": {...}} written before the first record a run of zun bench appends (a resumed sweep
// adds its own), with the machine (CPU model, cores online, memory), the start in UTC, the job
// slots, how contenders were handed their instances, and each solver's command line and version.
// Readers take it for the records that follow it; a line of that form is never a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.hpp"

namespace zun::results {

struct Machine {
  std::optional<std::string> cpu_model;
  std::optional<std::uint64_t> cores; // online
  std::optional<std::uint64_t> memory_bytes;
  auto operator<=>(const Machine&) const = default;
};

// The machine this process runs on (from /proc/cpuinfo, /proc/meminfo and the online CPUs).
Machine this_machine();

// A solver of the sweep as the header names it.
struct SolverInfo {
  std::string name;
  std::optional<std::string> command; // the words as given; none for the plug-in
  std::optional<std::string> version; // the first line of COMMAND --version, or as given
};

struct SweepHeader {
  std::string started; // "2027-01-04T17:47:36Z"
  std::uint64_t jobs = 1;
  Machine machine;
  std::optional<std::string> contender_input; // "file" or "plain"
  std::vector<SolverInfo> solvers;
};

// The header's line, without the line feed.
std::string header_line(const SweepHeader& header);

// The line's header; a failure (bad input) when it is one but malformed.
Result<SweepHeader> parse_header(std::string_view line);

// The time now as the header writes it.
std::string utc_now();

// Bounds of a header's texts: a version line or command is cut to this many bytes.
inline constexpr std::size_t max_header_text_bytes = 4096;

} // namespace zun::results
