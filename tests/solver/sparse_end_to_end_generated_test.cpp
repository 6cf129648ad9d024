// The sparse path end to end on generated satisfiable instances: what it saves satisfies every
// clause, and a second run of the same challenge saves exactly the same.
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace zun::testing {
namespace {

Seed seed_number(std::uint8_t i) {
  Seed seed = counting_seed();
  seed[0] = i;
  seed[9] = static_cast<std::uint8_t>(i * 7);
  return seed;
}

struct SparseRun {
  std::vector<std::vector<std::uint8_t>> saves;
  vorant::RunReport report;
};

SparseRun solve(const Challenge& challenge) {
  const satisfiability::ChallengeViewStorage storage(challenge);
  RecordingSave recorder;
  SparseRun run;
  EXPECT_FALSE(vorant::solve_challenge(storage.view, recorder, std::nullopt, &run.report));
  run.saves = recorder.saves;
  return run;
}

TEST(SparseEndToEnd, SolutionsSatisfyAndRunsRepeat) {
  for (std::uint8_t i = 0; i < 24; ++i) {
    SCOPED_TRACE("seed byte 0 = " + std::to_string(i));
    const Challenge challenge = Challenge::generate_instance(seed_number(i), {200, 4000});
    const SparseRun first = solve(challenge);
    ASSERT_EQ(first.report.ended, vorant::RunEnd::Solved);
    ASSERT_EQ(first.saves.size(), 2u);
    EXPECT_TRUE(satisfies(challenge, first.saves.back()));
    const SparseRun second = solve(challenge);
    EXPECT_EQ(second.saves, first.saves);
    EXPECT_EQ(second.report.steps, first.report.steps);
  }
}

TEST(SparseEndToEnd, SeedBytesBeyondTheEighthOnlyShapeTheInstance) {
  // The solver draws from bytes 0 to 7 only: the same clauses under a seed that differs in
  // byte 9 give the same run.
  Challenge challenge = Challenge::generate_instance(seed_number(3), {200, 4000});
  const SparseRun first = solve(challenge);
  ASSERT_EQ(first.report.ended, vorant::RunEnd::Solved);
  challenge.seed[9] ^= 0xff;
  const SparseRun second = solve(challenge);
  EXPECT_EQ(second.saves, first.saves);
  EXPECT_EQ(second.report.steps, first.report.steps);
}

} // namespace
} // namespace zun::testing
