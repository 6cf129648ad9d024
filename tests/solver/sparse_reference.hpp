// Running one reference row through solve_challenge and comparing what the run reports.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "io/sha256.hpp"

namespace zun::testing {

// One row of tests/data/reference/RUNS.md. Columns that are "-" there are nullopt here.
struct ReferenceRow {
  const char* run;
  const char* hyperparameters; // JSON text, or nullptr for none
  vorant::RunEnd ended;
  std::uint64_t steps;
  // Left empty, the run's flip limit goes unchecked; every other expected value in the row is
  // always compared.
  std::optional<std::uint64_t> max_flips;
  std::uint64_t random_perturbations;
  std::uint64_t hot_perturbations;
  // Must be at least 1, because the last save is read once this count has matched.
  std::size_t saves;
  const char* sha256;
};

// Malformed text throws from the JSON parser instead of counting as no hyperparameters.
inline vorant::OptionalHyperparameters parse_hyperparameters(const char* text) {
  if (text == nullptr)
    return std::nullopt;
  return nlohmann::json::parse(text).get<vorant::HyperparameterMap>();
}

inline void expect_reference_run(const Challenge& challenge, const ReferenceRow& row) {
  const satisfiability::ChallengeViewStorage storage(challenge);
  RecordingSave recorder;
  vorant::RunReport report;
  const vorant::MaybeError result = vorant::solve_challenge(
      storage.view, recorder, parse_hyperparameters(row.hyperparameters), &report);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(report.path, vorant::SearchPath::sparse);
  EXPECT_EQ(report.ended, row.ended);
  EXPECT_EQ(report.steps, row.steps);
  if (row.max_flips)
    EXPECT_EQ(report.max_flips, *row.max_flips);
  EXPECT_EQ(report.random_perturbations, row.random_perturbations);
  EXPECT_EQ(report.hot_perturbations, row.hot_perturbations);
  // Fatal, so a wrong count returns before back() is reached; it leaves only this helper, and the
  // calling test runs on.
  ASSERT_EQ(recorder.saves.size(), row.saves);
  // Earlier saves are covered by the count alone; only the last one's content is compared.
  EXPECT_EQ(host::sha256_hex(bits(recorder.saves.back())), row.sha256);
  // For other endings the digest is the only check on the saved assignment, which need not satisfy
  // every clause.
  if (row.ended == vorant::RunEnd::Solved || row.ended == vorant::RunEnd::EarlyHandOff)
    EXPECT_TRUE(satisfies(challenge, recorder.saves.back()));
}

} // namespace zun::testing
