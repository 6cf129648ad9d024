// The merge of a results folder: the run records of every shard file, one per case (solver,
// instance and seed), so that a task that ran twice counts once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sweep/results.hpp"

namespace zun::cluster {

struct CollectedRun {
  results::CaseKey key;
  std::string line;   // the JSON line as the task wrote it, without its line feed
  std::string origin; // FILE:LINE
};

struct Collection {
  std::vector<CollectedRun> runs;   // one per case, in results::case_before order
  std::vector<std::string> headers; // the shards' sweep header lines, each once, in file order
  std::vector<std::string> files;   // the files read, in name order
  std::size_t repeated = 0;         // lines dropped because their case was already read
  std::vector<std::string> notes;   // what the reader dropped or doubts, one line each
  std::string error;                // set when the folder cannot be read or a line is malformed
};

// The shard files of a folder are its regular files named *.jsonl, read in name order and each
// only up to its size when the folder was listed (a task appending now adds to the next merge). A
// repeated case keeps its first line; a repeat whose outcome, solution, fuel or signature differs
// from the first is named in notes (a sweep runs deterministically, so the folder mixes sweeps).
// A torn last line of a file (a task killed mid-write) is dropped with a note (its rerun writes
// it again). Any other line that is not a run record carrying its case is an error
// "FILE:LINE: what is wrong".
Collection collect_results(const std::string& folder);

// The merged lines, each ending in a line feed.
std::string merged_lines(const Collection& collection);

} // namespace zun::cluster
