// The repeats of a case found through temporary files of digests are those a set of every digest
// finds, record for record, whether the digests share one file or spread over many.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sweep/case_repeats.hpp"
#include "sweep/digest_set.hpp"

namespace {

using zun::results::CaseRepeats;
using zun::results::Digest128;
using zun::results::DigestSet;

TEST(CaseRepeats, MarksEveryRunOfACaseButTheFirst) {
  std::mt19937_64 draw(7); // fixed: a failure replays
  std::vector<std::optional<Digest128>> records;
  for (int r = 0; r < 5000; ++r) {
    const std::uint64_t c = draw() % 1200;
    if (c < 100)
      records.push_back(std::nullopt); // a line without a case, never a repeat
    else
      records.push_back(Digest128{c * 0x9e3779b97f4a7c15u, c});
  }
  // One file of digests, and the most the text's size asks for.
  for (const std::uint64_t bytes : {std::uint64_t{0}, std::uint64_t{1} << 40}) {
    CaseRepeats repeats(bytes);
    for (const auto& digest : records)
      repeats.add(digest);
    const zun::Result<void> finished = repeats.finish();
    ASSERT_TRUE(finished) << finished.failure().message;
    DigestSet seen;
    std::uint64_t expected = 0;
    for (std::size_t r = 0; r < records.size(); ++r) {
      const bool repeat = records[r] && !seen.insert(*records[r]);
      expected += repeat;
      ASSERT_EQ(repeats.repeat(r), repeat) << "record " << r << ", " << bytes << " bytes";
    }
    EXPECT_EQ(repeats.repeats(), expected);
    EXPECT_EQ(repeats.records(), records.size());
  }
}

} // namespace
