// Which of a shard's cases a sweep runs next: the cases in number order, less those its results
// file already holds. The cases held are kept as two bits a case of the shard (held, solved),
// never as records or keys, so resuming a file of 10^7 runs costs a few megabytes; the rare
// cases that fit no bit (a file's runs under a digest it had before, a case far beyond the
// others) are kept as a sorted list of numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sweep/case_numbers.hpp"
#include "sweep/plan.hpp"
#include "sweep/results.hpp"

namespace zun::host {

// The cases of a shard found in a results file. A file case counts as held only under the
// SHA-256 its file has now: a file changed since its runs runs again.
class HeldCases {
public:
  HeldCases(const SweepPlan& plan, const Shard& shard);
  // A record's case; keys of no case of the shard are left out.
  void add(const results::CaseKey& key, bool solved);
  // The cases of a series (one solver on one instance, under one digest for a file), as a stored
  // index gives them: series places the key (any seed) in the plan, or gives nothing when it is
  // none of the plan's; add_seed then adds the case of decimal seed k as a record of it would,
  // when it is one of the shard's. mark_last makes the series' digest its file's last recorded
  // one (as its file's last record would), when a case of it was added.
  struct Series {
    CaseNumbers::Place place;
    std::optional<std::size_t> file; // a file's series
    std::string sha;                 //   and its digest
    std::int64_t sha_index = -1;     // into the file's recorded digests, once registered
  };
  std::optional<Series> series(const results::CaseKey& key) const;
  void add_seed(Series& series, std::uint64_t k, bool solved);
  void mark_last(const Series& series);
  // Call once every record is added, before held.
  void finish();
  // Whether the case is held (under sha for a file case), and then whether it was solved.
  std::optional<bool> held(const SweepCase& sweep_case, const std::string& sha) const;
  // The SHA-256 the file's records were last recorded with, if any.
  const std::string* recorded_sha(std::size_t file) const;

private:
  // The bit of a case of the shard: its index among the shard's cases.
  std::uint64_t index_of(std::uint64_t number) const { return number / shard_.count; }
  struct Entry {
    std::uint64_t number;
    std::uint32_t sha; // into the file's recorded digests (0 for a generated case)
    std::uint32_t solved;
    bool operator<(const Entry& other) const {
      return number != other.number ? number < other.number : sha < other.sha;
    }
  };
  struct Digests {
    std::vector<std::string> sha; // each distinct digest recorded for the file
    std::uint32_t last = 0;       // the one of its last record
  };
  Shard shard_;
  CaseNumbers numbers_;
  std::vector<Digests> files_;             // by file index
  std::vector<std::uint64_t> held_bits_;   // a case held under digest 0 (a generated case's, or
  std::vector<std::uint64_t> solved_bits_; //   a file's first recorded), and its run solved
  std::uint64_t added_ = 0;
  std::vector<Entry> entries_; // the others
};

// A case to run: the case, its key and (a file case) its file's SHA-256 ("" unreadable).
struct NextCase {
  SweepCase sweep_case;
  results::CaseKey key;
  std::string sha256;
};

class CaseCursor {
public:
  // out names the results file in notes.
  CaseCursor(const SweepPlan& plan, const Shard& shard, const HeldCases& held, std::string out);
  // The next case of the shard not held, or nothing at the end.
  std::optional<NextCase> next();
  std::uint64_t skipped() const { return skipped_; }
  std::uint64_t skipped_solved() const { return skipped_solved_; }
  // Cases of a contender that runs once per file on a file's later seeds: not run, not cases.
  std::uint64_t passed_over() const { return passed_over_; }
  // Files changed since their recorded runs, one line each.
  const std::vector<std::string>& notes() const { return notes_; }

private:
  // The file's SHA-256, taken when its first case comes up.
  const std::string& sha_of(const SweepCase& sweep_case);

  const SweepPlan& plan_;
  Shard shard_;
  const HeldCases& held_;
  std::string out_;
  std::uint64_t total_ = 0;
  std::uint64_t next_number_ = 0;
  std::vector<std::optional<std::string>> file_sha_;
  std::uint64_t skipped_ = 0;
  std::uint64_t skipped_solved_ = 0;
  std::uint64_t passed_over_ = 0;
  std::vector<std::string> notes_;
};

} // namespace zun::host
