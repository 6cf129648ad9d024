#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "satisfiability/vorant/mod.hpp"

namespace {

using namespace zun;
using satisfiability::Challenge;
using satisfiability::ChallengeViewStorage;

struct GateCase {
  std::uint64_t clauses;
  std::uint64_t variables;
  double density;
  bool dense;
};

TEST(DensityGate, TruncatesBeforeComparing) {
  const GateCase cases[] = {
      {422, 100, 4.22, true},    {421, 100, 4.21, false}, {843, 200, 4.21, false},
      {845, 200, 4.22, true},    {0, 5, 0.0, false},      {4267, 1000, 4.26, true},
      {4219, 1000, 4.21, false},
  };
  for (const GateCase& c : cases) {
    const double density = vorant::clause_density(c.clauses, c.variables);
    EXPECT_EQ(density, c.density) << c.clauses << " / " << c.variables;
    EXPECT_EQ(vorant::gate_path(density) == vorant::SearchPath::dense, c.dense)
        << c.clauses << " / " << c.variables;
  }
}

TEST(DensityGate, ClauseCountTimesHundredWraps) {
  // 2^62 clauses times 100 wraps modulo 2^64 to 0.
  EXPECT_EQ(vorant::clause_density(std::uint64_t{1} << 62, 1), 0.0);
}

struct InvalidCase {
  std::uint64_t num_variables;
  std::vector<satisfiability::Clause> clauses;
  std::string message;
};

// Clause and literal positions in the messages count from 1. INT32_MIN has a case of its own
// because its negation does not fit in 32 bits.
TEST(ValidateChallenge, NamesWhatIsWrong) {
  const InvalidCase cases[] = {
      {0, {}, "invalid challenge: num_variables is 0"},
      {3, {{1, 2}, {3, 0}}, "invalid challenge: clause 2, literal 2 is 0"},
      {3,
       {{1, -4}},
       "invalid challenge: clause 1, literal 2 (-4) names variable 4, above "
       "num_variables 3"},
      {3,
       {{INT32_MIN}},
       "invalid challenge: clause 1, literal 1 is -2147483648, which has no "
       "negation"},
  };
  for (const InvalidCase& c : cases) {
    Challenge challenge;
    challenge.num_variables = c.num_variables;
    challenge.clauses = c.clauses;
    const ChallengeViewStorage storage(challenge);
    zun::testing::RecordingSave save;
    const vorant::MaybeError result =
        vorant::solve_challenge(storage.view, vorant::SaveSolutionFn(save), std::nullopt);
    // An ASSERT, since the next line dereferences result.
    ASSERT_TRUE(result.has_value()) << c.message;
    EXPECT_EQ(result->message, c.message);
    EXPECT_TRUE(save.saves.empty()) << "an invalid challenge must not be saved: " << c.message;
  }
}

// Even with no clause left to satisfy, the all-false assignment is expected as the first save, one
// 0 for each of the four variables.
TEST(SolveChallenge, SavesAllFalseFirst) {
  Challenge challenge;
  challenge.num_variables = 4;
  challenge.clauses = {{1, -1}}; // a tautology: nothing survives cleaning
  const ChallengeViewStorage storage(challenge);
  zun::testing::RecordingSave save;
  EXPECT_FALSE(vorant::solve_challenge(storage.view, vorant::SaveSolutionFn(save), std::nullopt));
  ASSERT_FALSE(save.saves.empty());
  EXPECT_EQ(zun::testing::bits(save.saves.front()), "0000");
}

} // namespace
