#include "sweep/resume_index.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <isa-l/crc64.h>

#include "io/sha256.hpp"
#include "runtime/whole_transfer.hpp"
#include "runtime/worker.hpp"
#include "sweep/byte_codec.hpp"
#include "sweep/case_numbers.hpp"

namespace zun::host {

namespace {

constexpr std::string_view magic = "zun results index 3\n";
constexpr std::uint64_t end_bytes = 64 * 1024; // of the covered part, digested at each end
constexpr std::size_t checksum_bytes = 16;     // the CRC-64 (hex) of all bytes before it

// A checksum against damage (a torn write, a flipped byte), not against forgery: whoever can
// write the index can write the results file too. CRC-64 by the CPU's carry-less multiply: the
// index of 10^6 runs is 22 MB, checked at every resume and written again at its end.
std::string checksum_text(std::uint64_t crc) {
  return fmt::format("{:016x}", crc);
}
std::string checksum(std::string_view bytes) {
  return checksum_text(
      crc64_ecma_refl(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::string series_key(const results::CaseKey& key) {
  return fmt::format("{}\n{}\n{}\n{}\n{}", key.solver, key.instance, key.instance_sha256,
                     key.num_variables, key.clauses_per_thousand_variables);
}

// The SHA-256 of bytes [from, to) of fd; nothing when they cannot all be read.
std::optional<std::string> range_sha256(int fd, std::uint64_t from, std::uint64_t to) {
  Sha256 hash;
  char buffer[1 << 16];
  while (from < to) {
    const ssize_t got =
        pread(fd, buffer, std::min<std::uint64_t>(sizeof buffer, to - from), off_t(from));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return std::nullopt;
    hash.update({buffer, std::size_t(got)});
    from += std::uint64_t(got);
  }
  return hash.hex_digest();
}

// What the index says of the covered part: its length, the digests of its ends, the file's
// modification time then.
struct Covered {
  std::uint64_t bytes = 0;
  std::string head, tail;
  std::uint64_t seconds = 0, nanoseconds = 0;
};

std::optional<Covered> covered_now(int fd, const struct stat& info) {
  Covered covered;
  covered.bytes = std::uint64_t(info.st_size);
  covered.seconds = std::uint64_t(info.st_mtim.tv_sec);
  covered.nanoseconds = std::uint64_t(info.st_mtim.tv_nsec);
  const auto head = range_sha256(fd, 0, std::min(covered.bytes, end_bytes));
  const auto tail =
      range_sha256(fd, covered.bytes - std::min(covered.bytes, end_bytes), covered.bytes);
  if (!head || !tail)
    return std::nullopt;
  covered.head = *head;
  covered.tail = *tail;
  return covered;
}

} // namespace

std::string ResumeIndex::path_of(const std::string& results) {
  return results + ".index";
}

void ResumeIndex::clear() {
  series_.clear();
  by_key_.clear();
  records_ = 0;
}

void ResumeIndex::add(const results::RunRecord& run) {
  ++records_;
  std::optional<results::CaseKey> key = results::case_key(run);
  const std::optional<std::uint64_t> seed = key ? decimal_seed_of(key->seed) : std::nullopt;
  if (!seed) // a line of zun solve --json, or a seed of no plan's: no case to skip
    return;
  key->seed.clear();
  const auto [at, fresh] = by_key_.try_emplace(series_key(*key), series_.size());
  if (fresh)
    series_.push_back({std::move(*key), 0, {}});
  Series& series = series_[at->second];
  series.last_record = records_;
  // Records come in seed order but for the few a pool of jobs finishes out of turn.
  const std::uint64_t index = *seed / 64, bit = std::uint64_t{1} << (*seed % 64);
  std::vector<Block>& blocks = series.blocks;
  auto block = blocks.end();
  if (blocks.empty() || blocks.back().index < index)
    block = blocks.insert(blocks.end(), Block{index, 0, 0});
  else if (blocks.back().index == index)
    block = blocks.end() - 1;
  else {
    block = std::lower_bound(blocks.begin(), blocks.end(), index,
                             [](const Block& b, std::uint64_t i) { return b.index < i; });
    if (block == blocks.end() || block->index != index)
      block = blocks.insert(block, Block{index, 0, 0});
  }
  block->held |= bit;
  block->solved = run.solved() ? block->solved | bit : block->solved & ~bit;
}

void ResumeIndex::feed(HeldCases& held) const {
  std::vector<std::optional<HeldCases::Series>> placed(series_.size());
  for (std::size_t s = 0; s < series_.size(); ++s) {
    placed[s] = held.series(series_[s].key);
    if (!placed[s])
      continue;
    for (const Block& block : series_[s].blocks)
      for (std::uint64_t bits = block.held; bits != 0; bits &= bits - 1) {
        const int bit = __builtin_ctzll(bits);
        held.add_seed(*placed[s], block.index * 64 + std::uint64_t(bit),
                      (block.solved >> bit & 1) != 0);
      }
  }
  // A file's last recorded digest is that of its last record.
  std::vector<std::size_t> order(series_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return series_[a].last_record < series_[b].last_record;
  });
  for (const std::size_t s : order)
    if (placed[s])
      held.mark_last(*placed[s]);
}

void ResumeIndex::write_series(results::ByteWriter& out) const {
  out.u64(series_.size());
  for (const Series& series : series_) {
    out.text(series.key.solver);
    out.text(series.key.instance);
    out.text(series.key.instance_sha256);
    out.u64(series.key.num_variables);
    out.u64(series.key.clauses_per_thousand_variables);
    out.u64(series.last_record);
    out.u64(series.blocks.size());
    for (const Block& block : series.blocks) {
      out.u64(block.index);
      out.u64(block.held);
      out.u64(block.solved);
    }
  }
}

Result<void> ResumeIndex::save(const std::string& results, int fd, const std::string& identity,
                               results::SummaryTotals& totals) const {
  const std::string path = path_of(results);
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return failure(exit_system, "{}: cannot read: {}", results, std::strerror(errno));
  const std::optional<Covered> covered = covered_now(fd, info);
  if (!covered)
    return failure(exit_system, "{}: cannot read it to index it", results);
  // Written as it is encoded, to a new file renamed over the old one: a reader sees one index
  // or the other, whole. An index left half-written by a kill fails its checksum.
  const std::string fresh = path + ".new";
  unlink(fresh.c_str());
  const int index = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool written = index >= 0;
  int fault = errno;
  std::uint64_t crc = 0;
  results::ByteWriter out([&](std::string_view bytes) {
    crc = crc64_ecma_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (written && !write_all(index, bytes.data(), bytes.size())) {
      written = false;
      fault = errno;
    }
  });
  out.bytes().append(magic);
  out.text(identity);
  out.u64(covered->bytes);
  out.text(covered->head);
  out.text(covered->tail);
  out.u64(covered->seconds);
  out.u64(covered->nanoseconds);
  out.u64(records_);
  write_series(out);
  totals.write(out);
  out.flush();
  const std::string sum = checksum_text(crc);
  if (written && !write_all(index, sum.data(), sum.size())) {
    written = false;
    fault = errno;
  }
  if (index >= 0 && close(index) != 0 && written) {
    written = false;
    fault = errno;
  }
  if (written && rename(fresh.c_str(), path.c_str()) != 0) {
    written = false;
    fault = errno;
  }
  if (!written) {
    unlink(fresh.c_str());
    return failure(exit_system, "{}: cannot write: {}", path, std::strerror(fault));
  }
  return {};
}

namespace {

// The bytes of the index file at path, of results (a file of size bytes); nothing when there is
// none. Not a link, a FIFO or a device: only a regular file is an index, and one larger than any
// index of the file can be is none either.
Result<std::optional<std::string>> read_index_file(const std::string& path,
                                                   const std::string& results, std::uint64_t size) {
  const int index = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (index < 0) {
    if (errno == ENOENT)
      return std::optional<std::string>();
    return failure(exit_system, "{} cannot be read ({})", path, std::strerror(errno));
  }
  struct stat info {};
  const bool regular = fstat(index, &info) == 0 && S_ISREG(info.st_mode);
  const bool sized = regular && std::uint64_t(info.st_size) <= size + (1u << 20);
  std::string bytes;
  if (sized) {
    bytes.resize(std::size_t(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t part = read(index, bytes.data() + got, bytes.size() - got);
      if (part < 0 && errno == EINTR)
        continue;
      if (part <= 0)
        break;
      got += std::size_t(part);
    }
    bytes.resize(got);
  }
  close(index);
  if (!regular)
    return failure(exit_system, "{} is not a regular file", path);
  if (!sized)
    return failure(exit_system, "{} is larger than an index of {} can be", path, results);
  return std::optional<std::string>(std::move(bytes));
}

// How the results file open at fd (file its status) differs from what its index covers, or
// nothing when it does not.
std::string covered_change(int fd, const struct stat& file, const Covered& covered) {
  const std::uint64_t size = std::uint64_t(file.st_size);
  if (size < covered.bytes)
    return fmt::format("it is shorter than the {} bytes indexed", covered.bytes);
  if (size == covered.bytes && (covered.seconds != std::uint64_t(file.st_mtim.tv_sec) ||
                                covered.nanoseconds != std::uint64_t(file.st_mtim.tv_nsec)))
    return "it was modified, keeping its length";
  const auto head = range_sha256(fd, 0, std::min(covered.bytes, end_bytes));
  const auto tail =
      range_sha256(fd, covered.bytes - std::min(covered.bytes, end_bytes), covered.bytes);
  if (head != covered.head || tail != covered.tail)
    return "its indexed part differs";
  return "";
}

} // namespace

bool ResumeIndex::read_series(results::ByteReader& in) {
  std::uint64_t count = 0;
  if (!in.count(count, 6 * 8))
    return false;
  series_.resize(count);
  for (std::size_t s = 0; s < series_.size(); ++s) {
    Series& series = series_[s];
    std::uint64_t density = 0, blocks = 0;
    if (!in.text(series.key.solver) || !in.text(series.key.instance) ||
        !in.text(series.key.instance_sha256) || !in.u64(series.key.num_variables) ||
        !in.u64(density) || !in.u64(series.last_record) || !in.count(blocks, 3 * 8) ||
        density > UINT32_MAX)
      return false;
    series.key.clauses_per_thousand_variables = std::uint32_t(density);
    series.blocks.resize(blocks);
    for (Block& block : series.blocks)
      if (!in.u64(block.index) || !in.u64(block.held) || !in.u64(block.solved))
        return false;
    if (!by_key_.try_emplace(series_key(series.key), s).second)
      return false; // a series twice
  }
  return true;
}

Result<std::optional<std::uint64_t>> ResumeIndex::load(const std::string& results, int fd,
                                                       const std::string& identity,
                                                       results::SummaryTotals& totals) {
  const std::string path = path_of(results);
  // Why the index is set aside: it and the totals are left empty.
  const auto unusable = [&](std::string why) -> Result<std::optional<std::uint64_t>> {
    clear();
    totals = results::SummaryTotals();
    return Failure{exit_system, std::move(why)};
  };
  const auto damaged = [&](const char* what) {
    return unusable(fmt::format("{} is damaged ({})", path, what));
  };
  struct stat file {};
  if (fstat(fd, &file) != 0)
    return unusable(fmt::format("{}: cannot read: {}", results, std::strerror(errno)));
  Result<std::optional<std::string>> read = read_index_file(path, results, file.st_size);
  if (!read)
    return unusable(std::move(read).failure().message);
  if (!*read)
    return std::optional<std::uint64_t>();
  const std::string& bytes = **read;
  if (bytes.size() < magic.size() + checksum_bytes || !bytes.starts_with(magic))
    return damaged("not an index of this zun's form");
  const std::string_view body(bytes.data(), bytes.size() - checksum_bytes);
  if (checksum(body) != std::string_view(bytes).substr(body.size()))
    return damaged("its checksum does not match");
  results::ByteReader in(body.substr(magic.size()));
  std::string written_for;
  Covered covered;
  if (!in.text(written_for) || !in.u64(covered.bytes) || !in.text(covered.head) ||
      !in.text(covered.tail) || !in.u64(covered.seconds) || !in.u64(covered.nanoseconds) ||
      !in.u64(records_))
    return damaged("it ends early");
  if (written_for != identity)
    return unusable(fmt::format("{} was written by another zun or for other settings", path));
  if (const std::string change = covered_change(fd, file, covered); !change.empty())
    return unusable(fmt::format("{} changed since {} was written ({})", results, path, change));
  if (!read_series(in))
    return damaged("its cases do not read");
  if (!totals.read(in) || !in.at_end())
    return damaged("its totals do not read");
  return std::optional<std::uint64_t>(covered.bytes);
}

} // namespace zun::host
