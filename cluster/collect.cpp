#include "cluster/collect.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include <fmt/format.h>

namespace zun::cluster {

namespace {

namespace fs = std::filesystem;

// Two runs of a case are the same run when every field a rerun reproduces is the same.
bool same_result(const results::RunRecord& a, const results::RunRecord& b) {
  return results::reproducible_differences(a, b).empty();
}

} // namespace

Collection collect_results(const std::string& folder) {
  Collection collection;
  std::error_code failure;
  if (!fs::is_directory(folder, failure)) {
    collection.error = failure ? fmt::format("{}: {}", folder, failure.message())
                               : fmt::format("{}: not a folder", folder);
    return collection;
  }
  // Each shard's size now: what a task appends while the merge goes on is left for the next one.
  std::map<std::string, std::uint64_t> sizes;
  for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    if (entry->path().extension() == ".jsonl" && entry->is_regular_file(failure)) {
      collection.files.push_back(entry->path().string());
      sizes[collection.files.back()] = entry->file_size(failure);
    }
  }
  if (failure) {
    collection.error = fmt::format("cannot list {}: {}", folder, failure.message());
    return collection;
  }
  std::sort(collection.files.begin(), collection.files.end());

  results::FirstOfCase first;           // the rule zun report and zun check count by too
  std::vector<results::RunRecord> kept; // by the number first gives them
  std::vector<std::string> kept_origin; //   and where they were read
  for (const std::string& file : collection.files) {
    std::string problem;
    const results::ReadEnd end = results::read_records_file(
        file,
        [&](results::RunRecord&& record, std::string_view line, std::uint64_t number) {
          if (!problem.empty())
            return;
          CollectedRun run;
          run.origin = fmt::format("{}:{}", file, number);
          const auto key = results::case_key(record);
          if (!key) {
            problem = fmt::format("{}: \"seed\" '{}' is not 64 hexadecimal digits (a line of zun "
                                  "bench names its case by solver, instance and seed)",
                                  run.origin, record.seed);
            return;
          }
          run.key = *key;
          if (const auto repeated = first.repeat_of(record)) {
            if (!same_result(kept[*repeated], record))
              collection.notes.push_back(fmt::format(
                  "{}: {} has another result than at {}; the first is kept (do these files come "
                  "from different sweeps?)",
                  run.origin, results::describe(run.key), kept_origin[*repeated]));
            return;
          }
          run.line = line;
          while (!run.line.empty() && run.line.back() == '\r')
            run.line.pop_back();
          kept.push_back(std::move(record));
          kept_origin.push_back(run.origin);
          collection.runs.push_back(std::move(run));
        },
        nullptr, sizes[file],
        [&](results::SweepHeader&& header, std::uint64_t) {
          std::string line = results::header_line(header);
          if (std::find(collection.headers.begin(), collection.headers.end(), line) ==
              collection.headers.end())
            collection.headers.push_back(std::move(line));
        });
    if (!end.error.empty() || !problem.empty()) {
      collection.error = end.error.empty() ? problem : end.error;
      return collection;
    }
    if (const std::string note = results::dropped_note(file, end); !note.empty())
      collection.notes.push_back(note + "; rerunning the task writes it again");
  }
  collection.repeated = first.dropped();
  std::stable_sort(collection.runs.begin(), collection.runs.end(),
                   [](const CollectedRun& a, const CollectedRun& b) {
                     return results::case_before(a.key, b.key);
                   });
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
