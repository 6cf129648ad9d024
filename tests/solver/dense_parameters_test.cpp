// Dense search parameters: adaptation period, fuel budget and flip limit from n, wd and L.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "satisfiability/vorant/dense/parameters.hpp"
#include "test_name.hpp"

namespace zun::testing {
namespace {

using vorant::dense_adapt_interval;
using vorant::dense_default_fuel_budget;
using vorant::dense_fuel_budget;
using vorant::dense_max_flips;

// Pins the numbers that steer the dense search to values worked out in advance. Variable count and
// density give the adaptation period; with the clause length and a fuel budget they also give the
// flip limit. The budget itself is read from the hyperparameters and tested separately. Tables
// hold the regular cases, and single tests take the edges: huge n, too little fuel, infinity and
// not-a-number.
struct FormulaCase {
  std::uint64_t n;
  double wd;
  double length;
  std::uint64_t adapt_interval;
  std::uint64_t max_flips; // with the default budget
};

class DenseParameterFormulas : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(DenseParameterFormulas, AdaptIntervalAndMaxFlips) {
  const FormulaCase& row = GetParam();
  EXPECT_EQ(dense_adapt_interval(row.n, row.wd), row.adapt_interval);
  EXPECT_EQ(dense_max_flips(row.n, row.wd, row.length, dense_default_fuel_budget), row.max_flips);
}

// The flip limit is the fuel left after set-up divided by the cost of a flip: in the first row
// (1e10 - 274478.18) / 207.4478, about 48.2 million. From 25000 to 25001 variables it jumps by
// about half while the period stays 97.
INSTANTIATE_TEST_SUITE_P(
    Rows, DenseParameterFormulas,
    ::testing::Values(
        // t = 0, lower 25, factor 1.2; flip_cost 207.4478..., setup_fuel 274478.18...
        FormulaCase{10000, 4.3, 3.0, 97, 48203570},
        // size_factor switches from 1.0 to 1.5 above 25000 variables
        FormulaCase{25000, 4.25, 3.0, 97, 48222939}, FormulaCase{25001, 4.25, 3.0, 97, 72332844},
        // t = 1 from 60000 variables on: scale 30
        FormulaCase{60000, 4.26, 3.0, 48, 72324220}, FormulaCase{1000000, 4.26, 3.0, 48, 72301792},
        // wd at most 3: l = 0 and factor 1, so max(scale, lower)
        FormulaCase{25000, 3.0, 2.0, 60, 48959495}, FormulaCase{100, 2.5, 2.0, 60, 49131354}),
    [](const auto& info) {
      return test_name_of("n", info.param.n, "wd", info.param.wd, "L", info.param.length);
    });

// 42500 lies 17500 into a range of 35000, hence t = 0.5, halfway from scale 60 down to 30.
TEST(DenseParameters, AdaptIntervalNeverBelowLowerBound) {
  // Between 25000 and 60000 variables the lower bound is 15 and the scale falls linearly.
  EXPECT_EQ(dense_adapt_interval(42500, 3.0), 45u); // t = 0.5: scale 45
  EXPECT_GE(dense_adapt_interval(std::numeric_limits<std::uint64_t>::max(), 0.1), 15u);
}

TEST(DenseParameters, BudgetBelowSetUpFuelGivesNoFlips) {
  // setup_fuel for n = 10000, wd 4.3, L 3 is 274478.18...
  EXPECT_EQ(dense_max_flips(10000, 4.3, 3.0, 0.0), 0u);
  // A negative remainder must give 0, not wrap to a huge unsigned count.
  EXPECT_EQ(dense_max_flips(10000, 4.3, 3.0, -5.0), 0u);
  EXPECT_EQ(dense_max_flips(10000, 4.3, 3.0, 274478.0), 0u);
  // Just over set-up plus one flip: the quotient is slightly above 1 and is cut to 1.
  EXPECT_EQ(dense_max_flips(10000, 4.3, 3.0, 274478.19 + 207.45), 1u);
  // Converting infinity to an integer is undefined in C++, so the limit has to saturate instead.
  EXPECT_EQ(dense_max_flips(10000, 4.3, 3.0, std::numeric_limits<double>::infinity()),
            std::numeric_limits<std::uint64_t>::max());
  // Not a number in the cost: no flips.
  EXPECT_EQ(dense_max_flips(10000, 4.3, std::nan(""), dense_default_fuel_budget), 0u);
}

// A null text means no hyperparameter map at all, unlike "{}", which is a map without the key.
struct BudgetCase {
  const char* text;
  double budget;
};

class DenseFuelBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(DenseFuelBudget, ReadsMaxFuelHighNumbersOnly) {
  const BudgetCase& row = GetParam();
  vorant::OptionalHyperparameters hyperparameters;
  if (row.text != nullptr)
    hyperparameters = nlohmann::json::parse(row.text).get<vorant::HyperparameterMap>();
  EXPECT_EQ(dense_fuel_budget(hyperparameters), row.budget) << (row.text ? row.text : "absent");
}

// 2^64 - 1 has no exact double and rounds up to 2^64. Zero and negative numbers are kept as given,
// while values of another type and keys spelled differently fall back to 1e10.
INSTANTIATE_TEST_SUITE_P(
    Keys, DenseFuelBudget,
    ::testing::Values(BudgetCase{nullptr, 1e10}, BudgetCase{"{}", 1e10},
                      BudgetCase{R"({"max_fuel_high": 2e7})", 2e7},
                      BudgetCase{R"({"max_fuel_high": 1000})", 1000.0},
                      BudgetCase{R"({"max_fuel_high": -3})", -3.0},
                      BudgetCase{R"({"max_fuel_high": 0})", 0.0},
                      BudgetCase{R"({"max_fuel_high": 18446744073709551615})", 0x1.0p64},
                      BudgetCase{R"({"max_fuel_high": "5000"})", 1e10},
                      BudgetCase{R"({"max_fuel_high": true})", 1e10},
                      BudgetCase{R"({"max_fuel_high": null})", 1e10},
                      BudgetCase{R"({"max_fuel_high": [5]})", 1e10},
                      BudgetCase{R"({"max_fuel": 3e6})", 1e10},
                      BudgetCase{R"({"max_fuel_low": 3e6, "Max_fuel_high": 5})", 1e10}),
    [](const auto& info) {
      // The index keeps names distinct, which GoogleTest requires within a suite.
      return test_name(info.index, info.param.text ? info.param.text : "absent");
    });

} // namespace
} // namespace zun::testing
