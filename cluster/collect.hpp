// The merge of a results folder: the JSON lines of every shard file, one per case (seed,
// num_variables, clauses_per_thousand_variables), so that a task that ran twice counts once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zun::cluster {

// The identity of a run in a sweep.
struct Case {
  std::string seed; // 64 hex digits, as written
  std::uint64_t num_variables = 0;
  std::uint64_t clauses_per_thousand_variables = 0;
  bool operator==(const Case&) const = default;
};

// The order of the merged lines: by difficulty, then by seed read as the little-endian number
// the decimal seeds of `--seeds A..B` are.
bool case_before(const Case& a, const Case& b);

struct CollectedRun {
  Case key;
  std::string line;   // the JSON line as the task wrote it, without its line feed
  std::string origin; // FILE:LINE
};

struct Collection {
  std::vector<CollectedRun> runs; // one per case, in case_before order
  std::vector<std::string> files; // the files read, in name order
  std::size_t repeated = 0;       // lines dropped because their case was already read
  std::vector<std::string> notes; // what the reader dropped or doubts, one line each
  std::string error;              // set when the folder cannot be read or a line is malformed
};

// The shard files of a folder are its regular files named *.jsonl, read in name order. A
// repeated case keeps its first line; a repeat whose outcome, solution, fuel or signature differs
// from the first is named in notes (a sweep runs deterministically, so the folder mixes sweeps).
// The last line of a file without its line feed and not valid JSON is what a task killed mid-write
// leaves: it is dropped with a note (its rerun writes it again). Any other line that is not a JSON
// object carrying the case is an error "FILE:LINE: what is wrong".
Collection collect_results(const std::string& folder);

// The merged lines, each ending in a line feed.
std::string merged_lines(const Collection& collection);

} // namespace zun::cluster
