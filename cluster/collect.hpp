// The merge of a results folder: the run records of every shard file, one per case (solver,
// instance and seed), so that a task that ran twice counts once, in case order.
//
// The merge streams: reading the shards keeps of each run only its case in compact form and
// where its line is (about 80 bytes a run), the cases are sorted, and each kept run's line is
// read again from its shard as the merged output reaches it. So 10^7 runs merge in well under a
// gigabyte, and the merged file, the summary and the sweep's progress are all made in one pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/result.hpp"
#include "sweep/results.hpp"

namespace zun::cluster {

struct CollectedRun {
  results::CaseKey key;
  std::string line;   // the JSON line as the task wrote it, without its line feed
  std::string origin; // FILE:LINE
};

// How a merge went.
struct MergeEnd {
  std::uint64_t runs = 0;           // kept, one per case
  std::vector<std::string> headers; // the shards' sweep header lines, each once, in file order
  std::vector<std::string> files;   // the files read, in name order
  std::size_t repeated = 0;         // lines dropped because their case was already read
  std::vector<std::string> notes;   // what the reader dropped or doubts, one line each
  std::string error;                // set when the folder cannot be read or a line is malformed
};

// The shard files of a folder are its regular files named *.jsonl, read in name order and each
// only up to its size when the folder was listed (a task appending now adds to the next merge). A
// repeated case keeps its first line; a repeat whose reproducible fields differ from the first is
// named in notes (a sweep runs deterministically, so the folder mixes sweeps). A torn last line
// of a file (a task killed mid-write) is dropped with a note (its rerun writes it again). Any
// other line that is not a run record carrying its case is an error "FILE:LINE: what is wrong".
// Once every shard is read, headers gets their sweep header lines (each once, in file order);
// then each kept run goes to emit in results::case_before order, with its record. Either returns
// false to stop the merge (its writer failed). Nothing is handed on when reading fails. jobs
// shards are read at once, each on a thread, and taken in name order: the same merge as one at a
// time.
struct ShardList {
  std::vector<std::string> files;   // in name order
  std::vector<std::uint64_t> sizes; // each file's size when listed
};
// A failure (bad input) when the folder cannot be listed.
Result<ShardList> list_shards(const std::string& folder);
using MergedRun = std::function<bool(const CollectedRun& run, results::RunRecord&& record)>;
using MergedHeaders = std::function<bool(const std::vector<std::string>& headers)>;
MergeEnd merge_shards(const ShardList& shards, unsigned jobs, const MergedHeaders& headers,
                      const MergedRun& emit);

// The merge kept whole, for a small folder (tests, the sweep's own checks).
struct Collection {
  std::vector<CollectedRun> runs;   // one per case, in results::case_before order
  std::vector<std::string> headers; // the shards' sweep header lines, each once, in file order
  std::vector<std::string> files;   // the files read, in name order
  std::size_t repeated = 0;
  std::vector<std::string> notes;
  std::string error;
};
Collection collect_results(const std::string& folder, unsigned jobs = 1);

// The merged lines, each ending in a line feed: the shards' headers together at the top (together
// they tell where the runs below ran), then the runs.
std::string merged_lines(const Collection& collection);

} // namespace zun::cluster
