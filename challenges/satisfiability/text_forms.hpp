// Text forms of the challenge model's records, for files, pipes and command lines. The solver
// never reads or writes them; the host and the tools do.
//
//   Challenge     {"seed": "<64 hex digits, byte 0 first>", "num_variables": N,
//                  "clauses": [[1, -2, 3], ...]}
//   SolutionData  {"solution": "<Solution text>" | null, "saves": S, "fuel_used": F,
//                  "fuel_remaining": R, "signature": G,
//                  "memory": {"current": C, "total": T, "max": M}}
//   Solution      Base64 (standard alphabet, padded) of zlib(version byte 1,
//                 num_variables as 8 bytes little-endian, the values packed 8 to a byte,
//                 variable 1 in the lowest bit of the first byte, unused high bits 0)
//   Track         "key=value,key=value"
//
// Readers never trust their input: every error says what is wrong, and nothing is read out of
// range or allocated beyond what the text itself holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"

namespace zun::satisfiability {

// The plug-in's memory counters after a run, in bytes.
struct MemoryCounters {
  std::int64_t current = 0; // bytes still allocated when the run ended
  std::int64_t total = 0;   // bytes allocated over the run
  std::int64_t max = 0;     // high-water mark of current

  friend bool operator==(const MemoryCounters&, const MemoryCounters&) = default;
};

// What one run of a challenge produced: the result and the counters that metered it. Only what
// is a deterministic function of the challenge and the hyperparameters belongs here (wall time
// and the host's verdict live with the host's report).
struct SolutionData {
  std::optional<Solution> solution; // the last saved assignment, when the run saved any
  std::uint64_t saves = 0;          // calls of the save callback, the all-false save included
  std::uint64_t fuel_used = 0;      // budget minus what was left, both as the host set them
  std::int64_t fuel_remaining = 0;  // __fuel_remaining after the run
  std::uint64_t signature = 0;      // __runtime_signature after the run
  MemoryCounters memory;

  friend bool operator==(const SolutionData& a, const SolutionData& b) {
    const auto same_solution = a.solution.has_value() == b.solution.has_value() &&
                               (!a.solution || a.solution->variables == b.solution->variables);
    return same_solution && a.saves == b.saves && a.fuel_used == b.fuel_used &&
           a.fuel_remaining == b.fuel_remaining && a.signature == b.signature &&
           a.memory == b.memory;
  }
};

// A key=value list in the order it was written; keys are unique.
struct Track {
  std::vector<std::pair<std::string, std::string>> entries;

  // The value of key, or nothing when the track has no such key.
  std::optional<std::string_view> find(std::string_view key) const;

  friend bool operator==(const Track&, const Track&) = default;
};

// A record read from text, or the reason it could not be.
template <class T> struct ReadResult {
  std::optional<T> value; // set on success
  std::string error;      // what is wrong with the text, when value is empty

  explicit operator bool() const { return value.has_value(); }
};

std::string write_challenge(const Challenge& challenge);
ReadResult<Challenge> read_challenge(std::string_view text);

std::string write_solution_data(const SolutionData& data);
ReadResult<SolutionData> read_solution_data(std::string_view text);

std::string write_solution(const Solution& solution);
ReadResult<Solution> read_solution(std::string_view text);

std::string write_track(const Track& track);
ReadResult<Track> read_track(std::string_view text);

// The seed as 64 lower-case hex digits, byte 0 first, and back (either case is read).
std::string write_seed(const Seed& seed);
std::optional<Seed> read_seed(std::string_view hex);

} // namespace zun::satisfiability
