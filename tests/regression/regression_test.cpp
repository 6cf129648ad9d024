// Every input a fuzz target once failed on (tests/regression/TARGET/) and the seed corpus
// (fuzz/corpus/TARGET/), replayed through the fuzz checks: each must pass them now.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checks.hpp"

namespace {

namespace fs = std::filesystem;
using Check = std::string (*)(zun::fuzz::Bytes);

// The name does three jobs: it selects the two input folders, labels failures and becomes the
// test's name suffix, so it must be a valid folder name made of letters, digits and underscores.
struct Target {
  const char* name;
  Check check;
};

const Target targets[] = {
    {"hyperparameter_text", &zun::fuzz::check_hyperparameter_text},
    {"entry_point", &zun::fuzz::check_entry_point},
    {"dimacs", &zun::fuzz::check_dimacs},
};

// Reads raw bytes, with no newline translation or skipped whitespace; a file that is empty or does
// not open yields an empty vector.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replays every file of each folder; returns how many it read.
int replay(const Target& target, const std::vector<fs::path>& folders) {
  int replayed = 0;
  for (const fs::path& folder : folders) {
    // Iterating a folder that does not exist would throw, and a target may have only one of its
    // two folders.
    if (!fs::exists(folder))
      continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file())
        continue;
      const std::vector<std::uint8_t> input = read_file(entry.path());
      EXPECT_EQ(target.check(input), "") << target.name << ": " << entry.path();
      ++replayed;
    }
  }
  return replayed;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Target's namespace;
// without it the parameter would print as raw bytes.
void PrintTo(const Target& target, std::ostream* out) {
  *out << target.name;
}

class FuzzRegression : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegression, KeptInputsAndSeedsPassTheirCheck) {
  const fs::path source = ZUN_SOURCE_TREE;
  const Target& target = GetParam();
  // The count covers both folders together, so this fails only when neither holds a regular file.
  EXPECT_GT(replay(target, {source / "tests/regression" / target.name,
                            source / "fuzz/corpus" / target.name}),
            0)
      << "no inputs for " << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::ValuesIn(targets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
