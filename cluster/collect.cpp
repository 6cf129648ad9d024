#include "cluster/collect.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <unistd.h>
#include <unordered_map>

#include <fmt/format.h>

#include "io/result.hpp"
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
  // The entry's line into line; a failure (bad input) when its file no longer holds it.
  Result<void> read(const Entry& entry, std::string& line) {
    int& fd = fds_[entry.file];
    if (fd < 0)
      fd = open(files_[entry.file].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return failure(exit_bad_input, "{}: cannot read again: {}", files_[entry.file],
                     std::strerror(errno));
    line.resize(entry.length);
    std::uint64_t done = 0;
    while (done < entry.length) {
      const ssize_t got = pread(fd, line.data() + done, entry.length - done,
                                static_cast<off_t>(entry.offset + done));
      if (got <= 0 && !(got < 0 && errno == EINTR))
        return failure(exit_bad_input, "{}: cannot read again: {}", files_[entry.file],
                       got == 0 ? "it was cut short" : std::strerror(errno));
      done += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    }
    while (!line.empty() && line.back() == '\r')
      line.pop_back();
    return {};
  }

private:
  const std::vector<std::string>& files_;
  std::vector<int> fds_;
};

// The record of a line read again, or a failure (bad input) naming its place.
Result<results::RunRecord> record_of(const std::string& line, const std::string& origin) {
  std::optional<results::RunRecord> record;
  const results::ReadEnd end = results::read_records(
      line, origin, [&record](results::RunRecord&& run, std::string_view, std::uint64_t) {
        record = std::move(run);
      });
  if (!record || !end.error.empty())
    return failure(exit_bad_input, "{}: changed while it was merged", origin);
  return *std::move(record);
}

// The runs of the shards read so far, each as an entry of its case and its place, with the texts
// of their solvers and instances.
struct ReadShards {
  Names solvers, instances;
  std::vector<Entry> entries;
  // When set, takes the entries every few thousand (and at the shard's end), clearing them: a
  // shard read on a thread of its own hands them to the merge's list as it goes.
  std::function<void(std::vector<Entry>&)> flush;
};

// Entries a shard read apart holds before it hands them on.
constexpr std::size_t flushed_entries = 4096;

// Reads one shard's runs into read; false with end.error set when a line is no case of a sweep.
// valid_bytes is what of the shard was read.
bool read_shard(const ShardList& shards, std::uint32_t file, ReadShards& read, MergeEnd& end,
                std::uint64_t& valid_bytes) {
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
        if (read.flush && entries.size() >= flushed_entries)
          read.flush(entries);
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
  if (read.flush)
    read.flush(entries);
  valid_bytes = ended.valid_bytes;
  return true;
}

// Room for the runs still to read once the first shard is in, estimated from the bytes a run took
// there: at once, rather than doubling the list (and briefly holding it twice) as it grows.
void reserve_for_the_rest(const ShardList& shards, std::uint64_t first_bytes,
                          std::vector<Entry>& entries) {
  if (first_bytes == 0 || entries.empty())
    return;
  std::uint64_t rest = 0;
  for (std::size_t other = 1; other < shards.sizes.size(); ++other)
    rest += shards.sizes[other] == results::whole_file ? 0 : shards.sizes[other];
  entries.reserve(entries.size() + static_cast<std::size_t>(double(rest) / double(first_bytes) *
                                                            double(entries.size()) * 1.05));
}

// A shard read on a thread of its own, its solvers and instances numbered by itself; its entries
// go to the merge's list as they are read, numbered so until the reading ends.
struct ShardRead {
  ReadShards read;
  MergeEnd end;
  std::uint64_t valid_bytes = 0;
};

// The numbers of a shard's own solvers and instances among the merge's.
struct Renumbering {
  std::vector<std::uint32_t> solvers, instances;
};

// A shard read apart taken into the merge after those before it: its texts numbered among the
// merge's, its header lines (each once) and notes appended.
Renumbering take_shard(ShardRead& shard, ReadShards& read, MergeEnd& end) {
  Renumbering renumbering;
  for (std::string& text : shard.read.solvers.texts)
    renumbering.solvers.push_back(read.solvers.of(std::move(text)));
  for (std::string& text : shard.read.instances.texts)
    renumbering.instances.push_back(read.instances.of(std::move(text)));
  for (std::string& line : shard.end.headers)
    if (std::find(end.headers.begin(), end.headers.end(), line) == end.headers.end())
      end.headers.push_back(std::move(line));
  for (std::string& note : shard.end.notes)
    end.notes.push_back(std::move(note));
  return renumbering;
}

// Every shard's runs: the first alone (its bytes a run size the list), then up to jobs at a time,
// each on a thread handing its entries to the list as it reads, and taken in name order; false
// with end.error set when one cannot be read. The list's order does not matter (the sort is a
// total order), and an entry of a shard read apart is renumbered once all are read, so the merge
// is the one of shards read one at a time, in its memory.
bool read_shards(const ShardList& shards, unsigned jobs, ReadShards& read, MergeEnd& end) {
  const std::size_t count = shards.files.size();
  std::vector<std::optional<Renumbering>> renumberings(count);
  std::mutex list;
  for (std::size_t start = 0, stop = 0; start < count; start = stop) {
    stop = start == 0 ? 1 : std::min(count, start + std::max(1u, jobs));
    if (stop - start == 1) {
      std::uint64_t valid_bytes = 0;
      if (!read_shard(shards, static_cast<std::uint32_t>(start), read, end, valid_bytes))
        return false;
      if (start == 0)
        reserve_for_the_rest(shards, valid_bytes, read.entries);
      continue;
    }
    std::vector<std::future<ShardRead>> reading;
    for (std::size_t file = start; file < stop; ++file)
      reading.push_back(std::async(std::launch::async, [&shards, &read, &list, file] {
        ShardRead shard;
        shard.read.flush = [&read, &list](std::vector<Entry>& entries) {
          const std::lock_guard<std::mutex> hold(list);
          read.entries.insert(read.entries.end(), entries.begin(), entries.end());
          entries.clear();
        };
        read_shard(shards, static_cast<std::uint32_t>(file), shard.read, shard.end,
                   shard.valid_bytes);
        return shard;
      }));
    for (std::size_t file = start; file < stop; ++file) {
      ShardRead shard = reading[file - start].get();
      if (!shard.end.error.empty() && end.error.empty())
        end.error = std::move(shard.end.error);
      if (end.error.empty())
        renumberings[file] = take_shard(shard, read, end);
    }
    if (!end.error.empty())
      return false;
  }
  for (Entry& entry : read.entries)
    if (const std::optional<Renumbering>& renumbering = renumberings[entry.file]) {
      entry.solver = renumbering->solvers[entry.solver];
      if (entry.instance != 0)
        entry.instance = 1 + renumbering->instances[entry.instance - 1];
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
    if (Result<void> read = lines.read(entries[first], run.line); !read) {
      end.error = std::move(read).failure().message;
      return false;
    }
    Result<results::RunRecord> kept = record_of(run.line, run.origin);
    if (!kept) {
      end.error = std::move(kept).failure().message;
      return false;
    }
    run.key = *results::case_key(*kept);
    for (std::size_t repeat = first + 1; repeat < next; ++repeat) {
      ++end.repeated;
      const std::string at = origin(entries[repeat]);
      if (Result<void> read = lines.read(entries[repeat], line); !read) {
        end.error = std::move(read).failure().message;
        return false;
      }
      Result<results::RunRecord> again = record_of(line, at);
      if (!again) {
        end.error = std::move(again).failure().message;
        return false;
      }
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

Result<ShardList> list_shards(const std::string& folder) {
  Result<results::ResultsFiles> listed = results::list_results_folder(folder);
  if (!listed)
    return std::move(listed).failure();
  return ShardList{std::move(listed->files), std::move(listed->sizes)};
}

MergeEnd merge_shards(const ShardList& shards, unsigned jobs, const MergedHeaders& headers,
                      const MergedRun& emit) {
  MergeEnd end;
  end.files = shards.files;
  ReadShards read;
  if (!read_shards(shards, jobs, read, end))
    return end;
  sort_entries(read);
  if (headers && !headers(end.headers))
    return end;
  emit_cases(read.entries, end, emit);
  return end;
}

Collection collect_results(const std::string& folder, unsigned jobs) {
  Collection collection;
  const Result<ShardList> shards = list_shards(folder);
  if (!shards) {
    collection.error = shards.failure().message;
    return collection;
  }
  MergeEnd end =
      merge_shards(*shards, jobs, {}, [&collection](const CollectedRun& run, results::RunRecord&&) {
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
