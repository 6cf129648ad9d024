/*
 * Matches the records of earlier runs against a plan, then walks one shard's cases and yields
 * those without a matching record. HeldCases is filled first, through add or through series,
 * add_seed and mark_last; finish then sorts the list that held searches by bisection. CaseCursor
 * keeps references to the plan and the HeldCases, so both must outlive it. Its next asks held
 * about each case it does not pass over, hashing a file when the first such case of it comes up.
 */
#include "sweep/case_cursor.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "io/sha256.hpp"
#include "sweep/sweep.hpp"

namespace zun::host {

HeldCases::HeldCases(const SweepPlan& plan, const Shard& shard)
    : shard_(shard), numbers_(plan), files_(plan.files.size()) {}

void HeldCases::add(const results::CaseKey& key, bool solved) {
  const auto seed = decimal_seed_of(key.seed);
  std::optional<Series> found = seed ? series(key) : std::nullopt;
  if (found)
    add_seed(*found, *seed, solved);
}

std::optional<HeldCases::Series> HeldCases::series(const results::CaseKey& key) const {
  const std::optional<CaseNumbers::Place> place = numbers_.place(key);
  if (!place)
    return std::nullopt;
  Series series{*place, std::nullopt, "", -1};
  if (!key.instance.empty()) {
    series.file = numbers_.file_index(key.instance);
    series.sha = key.instance_sha256;
  }
  return series;
}

void HeldCases::mark_last(const Series& series) {
  if (series.file && series.sha_index >= 0)
    files_[*series.file].last = static_cast<std::uint32_t>(series.sha_index);
}

void HeldCases::add_seed(Series& series, std::uint64_t k, bool solved) {
  const auto number = numbers_.number(series.place, k);
  // With index 1 and count 4 the shard owns 1, 5, 9 and so on; index_of turns 9 into 9 / 4 = 2, so
  // its bits lie without gaps.
  if (!number || *number % shard_.count != shard_.index)
    return;
  // The digest is searched once per Series and its index kept for the later seeds. Registration
  // waits until a case proves to be the shard's, so a digest seen only in other shards' cases
  // never becomes the recorded one.
  if (series.file && series.sha_index < 0) {
    Digests& digests = files_[*series.file];
    const auto found = std::find(digests.sha.begin(), digests.sha.end(), series.sha);
    series.sha_index = found - digests.sha.begin();
    if (found == digests.sha.end())
      digests.sha.push_back(series.sha);
  }
  mark_last(series);
  const std::uint32_t sha = series.file ? static_cast<std::uint32_t>(series.sha_index) : 0;
  // A bitmap grows to the highest case held, but never past 8 bytes a record (and a start): a
  // record of a case far beyond the others goes to the list.
  const std::uint64_t index = index_of(*number);
  const std::uint64_t word = index / 64;
  ++added_;
  // At the first record added_ is 1, so words up to 8192 go to the bitmap and word 8193 to the
  // list. added_ only grows: a word that fits once fits from then on.
  if (sha != 0 || word >= added_ + (std::uint64_t{1} << 13)) {
    entries_.push_back({*number, sha, solved ? 1u : 0u});
    return;
  }
  if (word >= held_bits_.size()) {
    held_bits_.resize(word + 1, 0);
    solved_bits_.resize(word + 1, 0);
  }
  const std::uint64_t bit = std::uint64_t{1} << (index % 64);
  held_bits_[word] |= bit;
  // A later record of the same case overrides the solved bit both ways.
  solved_bits_[word] = solved ? solved_bits_[word] | bit : solved_bits_[word] & ~bit;
}

void HeldCases::finish() {
  // A case recorded twice: its last record says whether it was solved.
  std::stable_sort(entries_.begin(), entries_.end());
  std::vector<Entry> kept;
  for (const Entry& entry : entries_) {
    // In sorted order, not less means the same number and digest; the stable sort keeps records in
    // the order added, so the later replaces the earlier.
    if (!kept.empty() && !(kept.back() < entry))
      kept.back() = entry;
    else
      kept.push_back(entry);
  }
  kept.shrink_to_fit();
  entries_ = std::move(kept);
}

std::optional<bool> HeldCases::held(const SweepCase& sweep_case, const std::string& sha) const {
  const std::uint64_t number = sweep_case.number;
  std::uint32_t index = 0;
  if (!sweep_case.difficulty) {
    const Digests& digests = files_[sweep_case.file];
    const auto found = std::find(digests.sha.begin(), digests.sha.end(), sha);
    if (found == digests.sha.end())
      return std::nullopt;
    index = static_cast<std::uint32_t>(found - digests.sha.begin());
  }
  // The bitmap is asked before the list: a case under digest 0 may have early records in the list
  // and later ones in the bitmap, never the reverse, so the bit is the newer answer.
  if (index == 0) {
    const std::uint64_t bit_index = index_of(number);
    const std::uint64_t word = bit_index / 64, bit = std::uint64_t{1} << (bit_index % 64);
    if (word < held_bits_.size() && (held_bits_[word] & bit) != 0)
      return (solved_bits_[word] & bit) != 0;
  }
  const Entry probe{number, index, 0};
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), probe);
  if (found == entries_.end() || found->number != number || found->sha != index)
    return std::nullopt;
  return found->solved != 0;
}

const std::string* HeldCases::recorded_sha(std::size_t file) const {
  const Digests& digests = files_[file];
  return digests.sha.empty() ? nullptr : &digests.sha[digests.last];
}

CaseCursor::CaseCursor(const SweepPlan& plan, const Shard& shard, const HeldCases& held,
                       std::string out)
    : plan_(plan), shard_(shard), held_(held), out_(std::move(out)),
      total_(plan_cases(plan).value_or(0)), next_number_(shard.index),
      file_sha_(plan.files.size()) {}

const std::string& CaseCursor::sha_of(const SweepCase& sweep_case) {
  static const std::string none;
  if (sweep_case.difficulty)
    return none;
  // An empty digest is cached too, so an unreadable file is tried and noted once.
  std::optional<std::string>& sha = file_sha_[sweep_case.file];
  if (!sha) {
    const std::string& path = plan_.files[sweep_case.file].path;
    // An unreadable file is run (and recorded as invalid input) anyway.
    sha = file_sha256(path).value_or("");
    const std::string* recorded = held_.recorded_sha(sweep_case.file);
    if (recorded != nullptr && *recorded != *sha)
      notes_.push_back(fmt::format(
          "{} changed since its runs in {} were recorded (SHA-256 {} then, {} now): its "
          "cases run again",
          path, out_, *recorded, sha->empty() ? "unreadable" : *sha));
  }
  return *sha;
}

std::optional<NextCase> CaseCursor::next() {
  while (next_number_ < total_) {
    const SweepCase sweep_case = case_at(plan_, next_number_);
    // Ending at total_ instead of adding past it keeps the sum from wrapping. With 10 cases, index
    // 1 and count 4, the numbers are 1, 5, 9; then 10 - 9 = 1 is within 4 and the walk ends.
    next_number_ = total_ - next_number_ <= shard_.count ? total_ : next_number_ + shard_.count;
    // A contender that runs once per file takes a file's first seed alone.
    if (plan_.solvers[sweep_case.solver].runs_once() && !sweep_case.difficulty &&
        sweep_case.decimal_seed != plan_.first_seed) {
      ++passed_over_;
      continue;
    }
    const std::string& sha = sha_of(sweep_case);
    const std::optional<bool> solved = held_.held(sweep_case, sha);
    if (!solved)
      return NextCase{sweep_case, case_key(plan_, sweep_case, sha), sha};
    ++skipped_;
    skipped_solved_ += *solved ? 1 : 0;
  }
  return std::nullopt;
}

} // namespace zun::host
