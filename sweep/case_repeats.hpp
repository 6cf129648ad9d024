// The repeats of a case among records given in order, found in memory of a bit a record: each
// record's case digest and number go to one of a few temporary files chosen by the digest, and
// each file in turn, sorted, marks every record of a case but the first. The one-run-per-case rule
// of results::FirstOfCase, for readers of 10^7 runs and more that hold no digest a case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "io/result.hpp"
#include "sweep/digest_set.hpp"

namespace zun::results {

class CaseRepeats {
public:
  // bytes: about what the records take as text, so that each temporary file holds some tens of
  // megabytes of digests.
  explicit CaseRepeats(std::uint64_t bytes);
  ~CaseRepeats();
  CaseRepeats(const CaseRepeats&) = delete;
  CaseRepeats& operator=(const CaseRepeats&) = delete;

  // The next record's case; nothing for a record without one (never a repeat).
  void add(const std::optional<Digest128>& digest);
  // Every record given: the repeats marked. A system failure when a temporary file cannot be made,
  // written or read.
  Result<void> finish();

  bool repeat(std::uint64_t record) const { return bits_[record / 64] >> (record % 64) & 1; }
  std::uint64_t repeats() const { return repeats_; }
  std::uint64_t records() const { return records_; }

private:
  std::vector<std::FILE*> buckets_; // the digests of each share of the cases, unlinked files
  std::vector<std::uint64_t> bits_; // a bit a record: a repeat of a case before it
  std::uint64_t records_ = 0, repeats_ = 0;
  bool failed_ = false; // a temporary file could not be made or written
};

} // namespace zun::results
