/*
 * Finds records whose case digest occurred earlier, without holding all digests in memory. add
 * spreads them over temporary files by digest, and finish loads and sorts one file at a time,
 * setting a bit for each repeat. add must be called once per record in order, even without a
 * digest, because the record number is the count of calls.
 */
#include "sweep/case_repeats.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include <fmt/format.h>

namespace zun::results {

namespace {

// A record's case as a temporary file holds it.
struct Entry {
  Digest128 digest;
  std::uint64_t record = 0;
};

// Records take 200 bytes of text and more, their entries 24: a file of digests for each 256 MiB
// of text holds at most about 32 MB, and never more files than descriptors are easily had.
constexpr std::uint64_t text_per_bucket = std::uint64_t{256} << 20;
constexpr std::size_t max_buckets = 256;

} // namespace

CaseRepeats::CaseRepeats(std::uint64_t bytes) {
  // 600 MiB of text gives 600 / 256 + 1 = 3 files; from 64 GiB on the count stays at 256 and the
  // files grow instead.
  const std::size_t count = std::clamp<std::uint64_t>(bytes / text_per_bucket + 1, 1, max_buckets);
  for (std::size_t b = 0; b < count && !failed_; ++b) {
    std::FILE* bucket = std::tmpfile();
    failed_ = bucket == nullptr;
    if (bucket != nullptr)
      buckets_.push_back(bucket);
  }
}

CaseRepeats::~CaseRepeats() {
  for (std::FILE* bucket : buckets_)
    if (bucket != nullptr)
      std::fclose(bucket);
}

void CaseRepeats::add(const std::optional<Digest128>& digest) {
  if (records_ % 64 == 0)
    bits_.push_back(0);
  const std::uint64_t record = records_++;
  // A failure is kept for finish to report. This return also avoids a modulo by zero below when
  // not one file could be opened.
  if (!digest || failed_)
    return;
  const Entry entry{*digest, record};
  // Equal digests land in the same file, so finish can look for repeats within each file alone.
  std::FILE* bucket = buckets_[digest->b % buckets_.size()];
  failed_ = std::fwrite(&entry, sizeof entry, 1, bucket) != 1;
}

Result<void> CaseRepeats::finish() {
  const auto fail = [](const char* what) {
    return failure(exit_system, "cannot {} a temporary file of the cases' digests: {}", what,
                   std::strerror(errno != 0 ? errno : EIO));
  };
  if (failed_)
    return fail("write");
  std::vector<Entry> entries;
  for (std::FILE*& bucket : buckets_) {
    errno = 0;
    if (std::fflush(bucket) != 0 || std::fseek(bucket, 0, SEEK_END) != 0)
      return fail("write");
    const long size = std::ftell(bucket);
    if (size < 0 || std::fseek(bucket, 0, SEEK_SET) != 0)
      return fail("read");
    entries.resize(std::size_t(size) / sizeof(Entry));
    if (std::fread(entries.data(), sizeof(Entry), entries.size(), bucket) != entries.size())
      return fail("read");
    // The record number breaks ties, so the first occurrence stays unmarked: of records 3, 9 and
    // 70 with one digest, 9 and 70 are marked, 70 as bit 6 of word 1.
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
      return std::tie(x.digest.a, x.digest.b, x.record) <
             std::tie(y.digest.a, y.digest.b, y.record);
    });
    for (std::size_t i = 1; i < entries.size(); ++i)
      if (entries[i].digest == entries[i - 1].digest) {
        bits_[entries[i].record / 64] |= std::uint64_t{1} << (entries[i].record % 64);
        ++repeats_;
      }
    std::fclose(bucket);
    // Keeps the destructor from closing the file again; after an early return it closes those
    // still open.
    bucket = nullptr;
  }
  return {};
}

} // namespace zun::results
