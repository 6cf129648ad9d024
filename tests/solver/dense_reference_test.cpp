// The dense path end to end: the reference runs, generated instances around the threshold,
// determinism, and the callback's error on this path.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "io/sha256.hpp"
#include "satisfiability/vorant/mod.hpp"

namespace zun::testing {
namespace {

using satisfiability::Difficulty;
using vorant::RunEnd;
using vorant::RunReport;

struct DenseRun {
  RunReport report;
  RecordingSave save;
  vorant::MaybeError result;
};

DenseRun run(const Challenge& challenge, const char* hyperparameters) {
  vorant::OptionalHyperparameters map;
  if (hyperparameters != nullptr)
    map = nlohmann::json::parse(hyperparameters).get<vorant::HyperparameterMap>();
  const satisfiability::ChallengeViewStorage storage(challenge);
  DenseRun out;
  out.result = vorant::solve_challenge(storage.view, out.save, map, &out.report);
  return out;
}

struct ReferenceRow {
  const char* name;
  Seed seed;
  std::uint64_t num_variables; // generated instance, when file is null
  std::uint32_t per_thousand;
  const char* file; // reference instance file
  const char* hyperparameters;
  RunEnd ended;
  std::uint64_t steps;
  std::optional<std::uint64_t> max_flips;
  std::size_t saves;
  const char* sha256;
};

class DenseReferenceRuns : public ::testing::TestWithParam<ReferenceRow> {};

TEST_P(DenseReferenceRuns, Reproduced) {
  const ReferenceRow& row = GetParam();
  const Challenge challenge =
      row.file != nullptr
          ? load_reference_instance(row.file, row.seed)
          : Challenge::generate_instance(row.seed, Difficulty{row.num_variables, row.per_thousand});
  const DenseRun result = run(challenge, row.hyperparameters);
  EXPECT_FALSE(result.result.has_value());
  EXPECT_EQ(result.report.path, vorant::SearchPath::dense);
  EXPECT_EQ(result.report.ended, row.ended);
  EXPECT_EQ(result.report.steps, row.steps);
  if (row.max_flips)
    EXPECT_EQ(result.report.max_flips, *row.max_flips);
  ASSERT_EQ(result.save.saves.size(), row.saves);
  EXPECT_EQ(host::sha256_hex(bits(result.save.saves.back())), row.sha256);
  if (row.ended == RunEnd::Solved)
    EXPECT_TRUE(satisfies(challenge, result.save.saves.back()));
}

INSTANTIATE_TEST_SUITE_P(
    Reference, DenseReferenceRuns,
    ::testing::Values(
        ReferenceRow{"gen_dense_100", zero_seed(), 100, 4267, nullptr, nullptr, RunEnd::Solved,
                     4893, 48244374, 2,
                     "4dc2cfff46029e412cf05894b7a4008588254ed2321bd6a5aa749fffd3e9aff6"},
        ReferenceRow{"gen_dense_2", counting_seed(), 2, 5000, nullptr, nullptr, RunEnd::Solved, 1,
                     48961355, 2,
                     "938db8c9f82c8cb58d3f3ef4fd250036a48d26a712753d2fde5abd03a85cabf4"},
        ReferenceRow{"gen_dense_empty", zero_seed(), 3, 5000, nullptr, nullptr,
                     RunEnd::NoClauseLeft, 0, std::nullopt, 2,
                     "9bdb2af6799204a299c603994b8e400e4b1fd625efdb74066cc869fee42c9df3"},
        ReferenceRow{"gen_dense_300", zero_seed(), 300, 4300, nullptr, R"({"max_fuel_high": 2e7})",
                     RunEnd::Exhausted, 96200, 96200, 1,
                     "b384feb94474000a17205b085aa775b987e743276ec4d73ed2a044217b10cd60"},
        ReferenceRow{"gen_dense_250", counting_seed(), 250, 4250, nullptr,
                     R"({"max_fuel_high": 3e7})", RunEnd::Exhausted, 144492, 144492, 1,
                     "16c2d00410291c97e9750bda9e2bde369c62340b085b13ef96cb15697249e425"},
        ReferenceRow{"gen_dense_1000", counting_seed(), 1000, 4300, nullptr,
                     R"({"max_fuel_high": 5e7})", RunEnd::Exhausted, 240615, 240615, 1,
                     "c31bca45696e0b4765427229a5fdae9a3f8dca1974e9b99229c70cf899a90e68"},
        ReferenceRow{"gen_dense_no_budget", zero_seed(), 300, 4300, nullptr,
                     R"({"max_fuel_high": 1000, "max_fuel_low": 1e12})", RunEnd::NoBudget, 0, 0, 1,
                     "b384feb94474000a17205b085aa775b987e743276ec4d73ed2a044217b10cd60"},
        ReferenceRow{"gen_dense_30000", zero_seed(), 30000, 4300, nullptr,
                     R"({"max_fuel_high": 2e7})", RunEnd::Exhausted, 139458, 139458, 1,
                     "cdc1988d6fd6ac97bf42b6bd11a75dc1b343042d3253aa84a88374c864a56008"},
        ReferenceRow{"units_dense_empty", counting_seed(), 0, 0, "units_dense_empty.cnf", nullptr,
                     RunEnd::NoClauseLeft, 0, std::nullopt, 2,
                     "ad57366865126e55649ecb23ae1d48887544976efea46a48eb5d85a6eeb4d306"}),
    [](const auto& info) { return std::string(info.param.name); });

Seed seed_of(std::uint64_t value) {
  Seed seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<std::uint8_t>(value >> (8 * (i % 8)));
  return seed;
}

// Generated instances from 4250 to 4300 per thousand, 100 to 300 variables: whatever the search
// saves satisfies every clause, and a second run saves the same and takes the same steps.
TEST(DenseGenerated, SavedSolutionsSatisfyAndRunsRepeat) {
  int solved = 0;
  for (const std::uint64_t n : {100, 200, 300}) {
    for (const std::uint32_t per_thousand : {4250, 4267, 4300}) {
      for (std::uint64_t seed_number = 1; seed_number <= 3; ++seed_number) {
        const Seed seed = seed_of(seed_number * 0x9E3779B97F4A7C15ULL);
        const Challenge challenge = Challenge::generate_instance(seed, Difficulty{n, per_thousand});
        const char* budget = R"({"max_fuel_high": 3e7})";
        const DenseRun first = run(challenge, budget);
        const DenseRun second = run(challenge, budget);
        SCOPED_TRACE("n " + std::to_string(n) + " per thousand " + std::to_string(per_thousand) +
                     " seed number " + std::to_string(seed_number));
        ASSERT_EQ(first.report.path, vorant::SearchPath::dense);
        EXPECT_FALSE(first.result.has_value());
        EXPECT_EQ(first.save.saves, second.save.saves);
        EXPECT_EQ(first.report.steps, second.report.steps);
        EXPECT_EQ(first.report.ended, second.report.ended);
        if (first.save.saves.size() == 2) {
          EXPECT_TRUE(satisfies(challenge, first.save.saves.back()));
          ++solved;
        }
      }
    }
  }
  // Near the threshold many of these formulas are unsatisfiable; enough are solved that the
  // satisfaction check is exercised.
  EXPECT_GE(solved, 8) << "solved " << solved << " of 27";
}

// A save callback that keeps what it is given and refuses it with an error.
struct RefusingSave {
  int calls = 0;
  std::vector<std::uint8_t> last;
  vorant::MaybeError operator()(const satisfiability::Solution& solution) {
    ++calls;
    last = solution.variables;
    return vorant::Error{"the host refused the solution"};
  }
};

struct RefusedRun {
  RefusingSave save;
  RunReport report;
  vorant::MaybeError result;
};

RefusedRun run_refused(const Challenge& challenge) {
  const satisfiability::ChallengeViewStorage storage(challenge);
  RefusedRun out;
  out.result = vorant::solve_challenge(storage.view, out.save, std::nullopt, &out.report);
  return out;
}

// The dense path drops the callback's error: the search's hand-off still ends in success.
TEST(DenseHandOff, CallbackErrorStillSucceeds) {
  const Challenge challenge = Challenge::generate_instance(zero_seed(), Difficulty{100, 4267});
  const RefusedRun run = run_refused(challenge);
  EXPECT_FALSE(run.result.has_value());
  EXPECT_EQ(run.report.ended, RunEnd::Solved);
  EXPECT_EQ(run.save.calls, 2);
  EXPECT_TRUE(satisfies(challenge, run.save.last));
}

// The early hand-off applies the forced values and drops the callback's error too.
TEST(DenseHandOff, EarlyHandOffAppliesForcedValues) {
  // 5 clauses over 1 variable pass the gate; (1) forces variable 1 and leaves nothing.
  Challenge challenge;
  challenge.num_variables = 1;
  challenge.clauses = {{1}, {1}, {1}, {1}, {1}};
  const RefusedRun run = run_refused(challenge);
  EXPECT_FALSE(run.result.has_value());
  EXPECT_EQ(run.report.path, vorant::SearchPath::dense);
  EXPECT_EQ(run.report.ended, RunEnd::NoClauseLeft);
  EXPECT_EQ(run.save.calls, 2);
  EXPECT_EQ(run.save.last, (std::vector<std::uint8_t>{1}));
}

// A first assignment that satisfies every clause is saved at once, forced values on top: the
// forced-true variable 3 is drawn like an unmentioned one (true with probability 0.21) and still
// saved true.
TEST(DenseHandOff, SatisfyingFirstAssignmentSavedWithForcedValues) {
  Challenge challenge;
  challenge.num_variables = 3;
  challenge.clauses.assign(12, {1, 2}); // both pure positive: true
  challenge.clauses.push_back({3});
  for (std::uint64_t seed_number = 0; seed_number < 8; ++seed_number) {
    challenge.seed = seed_of(seed_number);
    const DenseRun result = run(challenge, nullptr);
    EXPECT_EQ(result.report.ended, RunEnd::EarlyHandOff);
    ASSERT_EQ(result.save.saves.size(), 2u);
    EXPECT_EQ(result.save.saves.back(), (std::vector<std::uint8_t>{1, 1, 1}))
        << "seed number " << seed_number;
  }
}

// Variables forced by unit clauses are drawn like unmentioned ones (true with probability
// 0.21) and the search never flips them; its hand-off must still save their forced values. The
// units agree with a known solution, so the formula stays satisfiable.
TEST(DenseHandOff, SearchSolutionCarriesForcedValues) {
  Challenge challenge = Challenge::generate_instance(zero_seed(), Difficulty{100, 4267});
  const DenseRun plain = run(challenge, nullptr);
  ASSERT_EQ(plain.report.ended, RunEnd::Solved);
  const std::vector<std::uint8_t> known = plain.save.saves.back();
  for (satisfiability::Literal v = 1; v <= 12; ++v)
    challenge.clauses.push_back({known[static_cast<std::size_t>(v - 1)] ? v : -v});
  int solved = 0;
  for (std::uint64_t seed_number = 0; seed_number < 4; ++seed_number) {
    challenge.seed = seed_of(seed_number);
    const DenseRun result = run(challenge, R"({"max_fuel_high": 3e7})");
    ASSERT_EQ(result.report.path, vorant::SearchPath::dense);
    if (result.report.ended != RunEnd::Solved)
      continue;
    ++solved;
    ASSERT_EQ(result.save.saves.size(), 2u);
    EXPECT_TRUE(satisfies(challenge, result.save.saves.back())) << "seed number " << seed_number;
  }
  EXPECT_GE(solved, 2);
}

} // namespace
} // namespace zun::testing
