// A results file's stored index, so that a resume does not read every record again: beside
// RESULTS it is RESULTS.index, holding the cases of the file's records (per series, a solver on
// one instance under one digest, a bitmap of the decimal seeds run and of those solved), the
// summary's totals of those records, and what it covers: the length of the file's first part it
// was taken from, digests of that part's first and last 64 KiB, and the file's modification time
// then. It is written by the sweep that appends, under the file's lock, when the sweep ends and
// every minute or so while it runs (to a new file, then renamed over the old one).
//
// It is never trusted over the results file: a resume uses it only when its checksum, the zun
// and the sweep's settings it was written under, and the covered part still match (else the
// file is read in full, said on one line); the records past the covered part (a killed sweep's
// last runs) are read as ever. An edit inside the covered part that keeps its length and both
// its ends is not seen when the file has grown since; one that leaves the file's length as it
// was is seen by its modification time. Report, check and collect read results files only
// (*.jsonl); the index is not one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/result.hpp"
#include "sweep/case_cursor.hpp"
#include "sweep/results.hpp"
#include "sweep/summary.hpp"

namespace zun::results {
class ByteReader;
class ByteWriter;
} // namespace zun::results

namespace zun::host {

class ResumeIndex {
public:
  // The index file of a results file.
  static std::string path_of(const std::string& results);

  // Every record of the file, in the file's order: those read, then those appended.
  void add(const results::RunRecord& run);
  // The cases of the records added, into held (before any record added after them).
  void feed(HeldCases& held) const;
  std::uint64_t records() const { return records_; }
  void clear();

  // Reads the index of the results file open at fd (locked) into this index, which must be empty,
  // and totals, which must be empty too: the length of the file's part it covers; nothing when
  // there is no index; a failure saying in a few words why it cannot be used. Unless a length,
  // the index and totals are left empty. identity: the sweep's settings (sweep_identity).
  Result<std::optional<std::uint64_t>> load(const std::string& results, int fd,
                                            const std::string& identity,
                                            results::SummaryTotals& totals);
  // Writes the index of the results file open at fd (locked), covering all its bytes: this
  // index and totals must be of every record in them. A failure when it cannot be written (the
  // next resume then reads the file in full).
  Result<void> save(const std::string& results, int fd, const std::string& identity,
                    results::SummaryTotals& totals) const;

private:
  struct Block {
    std::uint64_t index = 0;  // seeds 64 index to 64 index + 63
    std::uint64_t held = 0;   // a bit per seed run
    std::uint64_t solved = 0; //   and solved by its last run
  };
  struct Series {
    results::CaseKey key;          // without a seed
    std::uint64_t last_record = 0; // the number (from 1) of its last record
    std::vector<Block> blocks;     // by index
  };
  void write_series(results::ByteWriter& out) const;
  bool read_series(results::ByteReader& in); // false when the bytes are damaged

  std::vector<Series> series_; // in the order of their first records
  std::unordered_map<std::string, std::size_t> by_key_;
  std::uint64_t records_ = 0;
};

} // namespace zun::host
