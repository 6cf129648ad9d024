// The results files a tool is given: a file as it is, and a folder of shards (the --out folder
// of a Slurm sweep, or any folder of results) as its regular *.jsonl files in name order, so that
// zun report, zun check and zun collect take a folder wherever they take a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/result.hpp"

namespace zun::results {

inline constexpr std::uint64_t whole_file = ~std::uint64_t{0};

struct ResultsFiles {
  std::vector<std::string> files;   // in the inputs' order, a folder's in name order
  std::vector<std::uint64_t> sizes; // a shard's size when its folder was listed (a task still
                                    // appending adds to the next reading); whole_file for a file
};

// A folder's *.jsonl files; none is not a failure here, a folder that cannot be listed is (bad
// input).
Result<ResultsFiles> list_results_folder(const std::string& folder);

// Every input expanded: a folder to its shards (a failure when it holds none), a file as it is.
Result<ResultsFiles> results_files(const std::vector<std::string>& inputs);

} // namespace zun::results
