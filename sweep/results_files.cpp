#include "sweep/results_files.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include <fmt/format.h>

namespace zun::results {

namespace fs = std::filesystem;

ResultsFiles list_results_folder(const std::string& folder) {
  ResultsFiles list;
  std::error_code failure;
  if (!fs::is_directory(folder, failure)) {
    list.error = failure ? fmt::format("{}: {}", folder, failure.message())
                         : fmt::format("{}: not a folder", folder);
    return list;
  }
  std::map<std::string, std::uint64_t> found;
  for (fs::directory_iterator entry(folder, failure), last; !failure && entry != last;
       entry.increment(failure))
    if (entry->path().extension() == ".jsonl" && entry->is_regular_file(failure))
      found[entry->path().string()] = entry->file_size(failure);
  if (failure) {
    list.error = fmt::format("cannot list {}: {}", folder, failure.message());
    return list;
  }
  for (const auto& [path, size] : found) {
    list.files.push_back(path);
    list.sizes.push_back(size);
  }
  return list;
}

ResultsFiles results_files(const std::vector<std::string>& inputs) {
  ResultsFiles all;
  for (const std::string& input : inputs) {
    std::error_code ignored;
    if (!fs::is_directory(input, ignored)) {
      all.files.push_back(input);
      all.sizes.push_back(whole_file);
      continue;
    }
    ResultsFiles folder = list_results_folder(input);
    if (folder.error.empty() && folder.files.empty())
      folder.error = fmt::format("{} holds no results file (*.jsonl)", input);
    if (!folder.error.empty()) {
      all.error = std::move(folder.error);
      return all;
    }
    all.files.insert(all.files.end(), folder.files.begin(), folder.files.end());
    all.sizes.insert(all.sizes.end(), folder.sizes.begin(), folder.sizes.end());
  }
  return all;
}

} // namespace zun::results
