/*
 * Expands the paths a tool is given into two parallel vectors, in which files[i] and sizes[i]
 * belong together. A folder becomes its shards with their sizes at that moment. A path that is no
 * folder passes through unopened with whole_file as its size. The first folder that cannot be
 * listed, or holds no shard, fails the whole expansion.
 */
#include "sweep/results_files.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include <fmt/format.h>

namespace zun::results {

namespace fs = std::filesystem;

Result<ResultsFiles> list_results_folder(const std::string& folder) {
  ResultsFiles list;
  std::error_code unlisted;
  if (!fs::is_directory(folder, unlisted)) {
    if (unlisted)
      return failure(exit_bad_input, "{}: {}", folder, unlisted.message());
    return failure(exit_bad_input, "{}: not a folder", folder);
  }
  // The map puts the paths in order, since a directory iterator gives them in no set order.
  std::map<std::string, std::uint64_t> found;
  for (fs::directory_iterator entry(folder, unlisted), last; !unlisted && entry != last;
       entry.increment(unlisted))
    if (entry->path().extension() == ".jsonl" && entry->is_regular_file(unlisted))
      found[entry->path().string()] = entry->file_size(unlisted);
  if (unlisted)
    return failure(exit_bad_input, "cannot list {}: {}", folder, unlisted.message());
  for (const auto& [path, size] : found) {
    list.files.push_back(path);
    list.sizes.push_back(size);
  }
  return list;
}

Result<ResultsFiles> results_files(const std::vector<std::string>& inputs) {
  ResultsFiles all;
  for (const std::string& input : inputs) {
    // A path that cannot be examined, such as a missing one, counts as a file here and is passed
    // on as given.
    std::error_code ignored;
    if (!fs::is_directory(input, ignored)) {
      all.files.push_back(input);
      all.sizes.push_back(whole_file);
      continue;
    }
    const Result<ResultsFiles> folder = list_results_folder(input);
    if (!folder)
      return folder.failure();
    if (folder->files.empty())
      return failure(exit_bad_input, "{} holds no results file (*.jsonl)", input);
    all.files.insert(all.files.end(), folder->files.begin(), folder->files.end());
    all.sizes.insert(all.sizes.end(), folder->sizes.begin(), folder->sizes.end());
  }
  return all;
}

} // namespace zun::results
