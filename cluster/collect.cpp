#include "cluster/collect.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>
#include <unordered_map>

#include <fmt/format.h>

#include "sweep/case_order.hpp"
#include "sweep/results_files.hpp"

namespace zun::cluster {

namespace {

// Two runs of a case are the same run when every field a rerun reproduces is the same.
bool same_result(const results::RunRecord& a, const results::RunRecord& b) {
  return results::reproducible_differences(a, b).empty();
}

// Texts kept once, each by its number.
struct Names {
  std::unordered_map<std::string, std::uint32_t> numbers;
  std::vector<std::string> texts;
  std::uint32_t of(std::string text) {
    const auto [found, added] =
        numbers.emplace(std::move(text), static_cast<std::uint32_t>(texts.size()));
    if (added)
      texts.push_back(found->first);
    return found->second;
  }
  // Each number's place among the texts in the order of the keys key gives them.
  template <typename Key> std::vector<std::uint32_t> ranks(const Key& key) const {
    std::vector<std::uint32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(texts[a]) < key(texts[b]); });
    std::vector<std::uint32_t> rank(texts.size());
    for (std::uint32_t place = 0; place < order.size(); ++place)
      rank[order[place]] = place;
    return rank;
  }
};

// A file's instance is held as the text "PATH\0SHA-256" (a digest has no NUL); its parts, to be
// ordered as results::case_before orders them.
results::InstanceTexts instance_texts(std::string_view text) {
  const std::size_t nul = text.rfind('\0');
  return {text.substr(0, nul), text.substr(nul + 1)};
}

// A run as the merge holds it: its case in compact form and where its line is. The solver and
// the instance are numbers of their texts, ranked before sorting so that the order is
// results::case_before's.
struct Entry {
  results::SeedOrder::Bytes seed{}; // byte 0 first; byte 31 is the most significant
  std::uint64_t num_variables = 0;
  std::uint32_t clauses_per_thousand_variables = 0;
  std::uint32_t instance = 0; // 0: a generated case; else 1 + the number of "path\0sha"
  std::uint32_t solver = 0;
  std::uint32_t file = 0;
  std::uint64_t offset = 0;      // of the line in its file
  std::uint32_t line_number = 0; // a shard of 2^32 lines or more is refused
  std::uint32_t length = 0;      // a line is at most results::max_line_bytes
};
static_assert(sizeof(Entry) == 72);

// The entry's case as results::case_before ranks it, once its solver and instance are the ranks
// of their texts (instance 0: a generated case).
results::CaseRank<std::uint32_t, std::uint32_t> case_rank(const Entry& entry) {
  return {entry.solver,        entry.instance != 0,
          entry.num_variables, entry.clauses_per_thousand_variables,
          entry.instance,      results::SeedOrder(&entry.seed)};
}

bool same_case(const Entry& a, const Entry& b) { // the case alone, not where it was read
  return case_rank(a) == case_rank(b);
}

bool entry_before(const Entry& a, const Entry& b) {
  if (const auto order = case_rank(a) <=> case_rank(b); order != 0)
    return order < 0;
  // Of a case's runs, the first read comes first (and is the one kept): a total order, so an
  // in-place sort needs no buffer beside the entries.
  if (a.file != b.file)
    return a.file < b.file;
  return a.line_number < b.line_number;
}

// Lines read again where the first reading found them; one descriptor a file, opened on need.
class LineReader {
public:
  explicit LineReader(const std::vector<std::string>& files)
      : files_(files), fds_(files.size(), -1) {}
  ~LineReader() {
    for (const int fd : fds_)
      if (fd >= 0)
        close(fd);
  }
  bool read(const Entry& entry, std::string& line, std::string& error) {
    int& fd = fds_[entry.file];
    if (fd < 0)
      fd = open(files_[entry.file].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = fmt::format("{}: cannot read again: {}", files_[entry.file], std::strerror(errno));
      return false;
    }
    line.resize(entry.length);
    std::uint64_t done = 0;
    while (done < entry.length) {
      const ssize_t got = pread(fd, line.data() + done, entry.length - done,
                                static_cast<off_t>(entry.offset + done));
      if (got <= 0 && !(got < 0 && errno == EINTR)) {
        error = fmt::format("{}: cannot read again: {}", files_[entry.file],
                            got == 0 ? "it was cut short" : std::strerror(errno));
        return false;
      }
      done += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    }
    while (!line.empty() && line.back() == '\r')
      line.pop_back();
    return true;
  }

private:
  const std::vector<std::string>& files_;
  std::vector<int> fds_;
};

// The record of a line read again, or an error naming its place.
std::optional<results::RunRecord> record_of(const std::string& line, const std::string& origin,
                                            std::string& error) {
  std::optional<results::RunRecord> record;
  const results::ReadEnd end = results::read_records(
      line, origin, [&record](results::RunRecord&& run, std::string_view, std::uint64_t) {
        record = std::move(run);
      });
  if (!record || !end.error.empty())
    error = fmt::format("{}: changed while it was merged", origin);
  return record;
}

// The runs of the shards read so far, each as an entry of its case and its place, with the texts
// of their solvers and instances.
struct ReadShards {
  Names solvers, instances;
  std::vector<Entry> entries;
};

// Reads one shard's runs into read; false with end.error set when a line is no case of a sweep.
bool read_shard(const ShardList& shards, std::uint32_t file, ReadShards& read, MergeEnd& end) {
  const std::string& path = shards.files[file];
  std::vector<Entry>& entries = read.entries;
  std::string problem;
  const results::ReadEnd ended = results::read_located_records_file(
      path,
      [&](results::RunRecord&& record, std::string_view line, std::uint64_t number,
          std::uint64_t offset) {
        if (!problem.empty())
          return;
        const auto key = results::case_key(record);
        if (!key) {
          problem = fmt::format("{}:{}: \"seed\" '{}' is not 64 hexadecimal digits (a line of "
                                "zun bench names its case by solver, instance and seed)",
                                path, number, record.seed);
          return;
        }
        Entry entry;
        entry.seed = *results::seed_bytes(key->seed); // case_key took 64 hex digits only
        entry.num_variables = key->num_variables;
        entry.clauses_per_thousand_variables = key->clauses_per_thousand_variables;
        if (!key->instance.empty())
          entry.instance = 1 + read.instances.of(key->instance + '\0' + key->instance_sha256);
        entry.solver = read.solvers.of(key->solver);
        if (number > UINT32_MAX) {
          problem = fmt::format("{}:{}: a shard of more than {} lines; split it", path, number,
                                UINT32_MAX);
          return;
        }
        entry.file = file;
        entry.line_number = static_cast<std::uint32_t>(number);
        entry.offset = offset;
        entry.length = static_cast<std::uint32_t>(line.size());
        entries.push_back(entry);
      },
      nullptr, shards.sizes[file],
      [&end](results::SweepHeader&& header, std::uint64_t) {
        std::string line = results::header_line(header);
        if (std::find(end.headers.begin(), end.headers.end(), line) == end.headers.end())
          end.headers.push_back(std::move(line));
      });
  if (!ended.error.empty() || !problem.empty()) {
    end.error = ended.error.empty() ? problem : ended.error;
    return false;
  }
  if (const std::string note = results::dropped_note(path, ended); !note.empty())
    end.notes.push_back(note + "; rerunning the task writes it again");
  // The runs still to read, estimated from the bytes a run took so far: room for them at once,
  // rather than doubling the list (and briefly holding it twice) as it grows.
  if (file == 0 && ended.valid_bytes > 0 && entries.size() > 0) {
    std::uint64_t rest = 0;
    for (std::size_t other = 1; other < shards.sizes.size(); ++other)
      rest += shards.sizes[other] == results::whole_file ? 0 : shards.sizes[other];
    entries.reserve(entries.size() +
                    static_cast<std::size_t>(double(rest) / double(ended.valid_bytes) *
                                             double(entries.size()) * 1.05));
  }
  return true;
}

// The entries in case order: their solvers and instances by the ranks of their texts.
void sort_entries(ReadShards& read) {
  const std::vector<std::uint32_t> solver_rank =
      read.solvers.ranks([](const std::string& text) -> std::string_view { return text; });
  const std::vector<std::uint32_t> instance_rank =
      read.instances.ranks([](const std::string& text) { return instance_texts(text); });
  for (Entry& entry : read.entries) {
    entry.solver = solver_rank[entry.solver];
    if (entry.instance != 0)
      entry.instance = 1 + instance_rank[entry.instance - 1];
  }
  std::sort(read.entries.begin(), read.entries.end(), entry_before);
}

// Hands each case's first run to emit, in the sorted entries' order, its line read again; a
// repeat that differs from it is noted. False when the merge stops (end.error says why, unless
// emit stopped it).
bool emit_cases(const std::vector<Entry>& entries, MergeEnd& end, const MergedRun& emit) {
  LineReader lines(end.files);
  std::string line;
  auto origin = [&end](const Entry& entry) {
    return fmt::format("{}:{}", end.files[entry.file], entry.line_number);
  };
  for (std::size_t first = 0; first < entries.size();) {
    std::size_t next = first + 1;
    while (next < entries.size() && same_case(entries[first], entries[next]))
      ++next;
    CollectedRun run;
    run.origin = origin(entries[first]);
    if (!lines.read(entries[first], run.line, end.error))
      return false;
    std::optional<results::RunRecord> kept = record_of(run.line, run.origin, end.error);
    if (!kept)
      return false;
    run.key = *results::case_key(*kept);
    for (std::size_t repeat = first + 1; repeat < next; ++repeat) {
      ++end.repeated;
      const std::string at = origin(entries[repeat]);
      if (!lines.read(entries[repeat], line, end.error))
        return false;
      const std::optional<results::RunRecord> again = record_of(line, at, end.error);
      if (!again)
        return false;
      if (!same_result(*kept, *again))
        end.notes.push_back(fmt::format(
            "{}: {} has another result than at {}; the first is kept (do these files come from "
            "different sweeps?)",
            at, results::describe(run.key), run.origin));
    }
    ++end.runs;
    if (!emit(run, std::move(*kept)))
      return false;
    first = next;
  }
  return true;
}

} // namespace

ShardList list_shards(const std::string& folder) {
  results::ResultsFiles listed = results::list_results_folder(folder);
  return {std::move(listed.files), std::move(listed.sizes), std::move(listed.error)};
}

MergeEnd merge_shards(const ShardList& shards, const MergedHeaders& headers,
                      const MergedRun& emit) {
  MergeEnd end;
  end.files = shards.files;
  end.error = shards.error;
  if (!end.error.empty())
    return end;
  ReadShards read;
  for (std::uint32_t file = 0; file < end.files.size(); ++file)
    if (!read_shard(shards, file, read, end))
      return end;
  sort_entries(read);
  if (headers && !headers(end.headers))
    return end;
  emit_cases(read.entries, end, emit);
  return end;
}

Collection collect_results(const std::string& folder) {
  Collection collection;
  MergeEnd end = merge_shards(list_shards(folder), {},
                              [&collection](const CollectedRun& run, results::RunRecord&&) {
                                collection.runs.push_back(run);
                                return true;
                              });
  if (!end.error.empty())
    collection.runs.clear();
  collection.headers = std::move(end.headers);
  collection.files = std::move(end.files);
  collection.repeated = end.repeated;
  collection.notes = std::move(end.notes);
  collection.error = std::move(end.error);
  return collection;
}

std::string merged_lines(const Collection& collection) {
  // The shards' headers together at the top: together they tell where the runs below ran.
  std::string text;
  for (const std::string& header : collection.headers)
    text += header + '\n';
  for (const CollectedRun& run : collection.runs) {
    text += run.line;
    text += '\n';
  }
  return text;
}

} // namespace zun::cluster
