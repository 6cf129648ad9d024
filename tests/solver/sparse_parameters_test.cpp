// The sparse path's formulas, checked as functions of n, wd and L on the worked examples.
#include <gtest/gtest.h>

#include "satisfiability/vorant/sparse/parameters.hpp"
#include "sparse_reference.hpp"
#include "test_name.hpp"

namespace zun::testing {
namespace {

using namespace vorant;

// Compares the sparse path's parameter formulas with stored numbers. The first test gives raw
// counts to formula_statistics. Most others start from a bare density, which this helper turns
// into the density, its excess over 4.18 and the near-threshold flag. It leaves mean_clause_length
// unset, so flip budgets are checked by calling sparse_max_flips with the length passed in. The
// excess and band here must stay in step with formula_statistics, or the expected values belong to
// other inputs.
FormulaStatistics statistics_for(double wd) {
  FormulaStatistics s;
  s.working_density = wd;
  s.density_excess = wd + (-4.18) > 0 ? wd + (-4.18) : 0;
  // Both ends count as near. The band is narrower than the range with an excess: 4.215 has a
  // positive excess but is not near.
  s.near_threshold = 4.19 <= wd && wd <= 4.21;
  return s;
}

TEST(Statistics, DensityExcessAndNearThreshold) {
  const FormulaStatistics s = formula_statistics(1000, 4200, 12000);
  EXPECT_DOUBLE_EQ(s.working_density, 4.2);
  EXPECT_DOUBLE_EQ(s.mean_clause_length, 12000.0 / 4200.0);
  EXPECT_EQ(s.density_excess, 4.2 + (-4.18));
  EXPECT_TRUE(s.near_threshold);
  // 4211 / 1000 = 4.211, just past the upper end of the band at 4.21.
  EXPECT_FALSE(formula_statistics(1000, 4211, 9000).near_threshold);
  EXPECT_EQ(formula_statistics(1000, 3000, 9000).density_excess, 0.0);
}

struct ProbabilityCase {
  std::uint64_t n;
  double wd;
  std::uint64_t pos, neg;
  double p;
  double tolerance;
};

class FirstAssignment : public ::testing::TestWithParam<ProbabilityCase> {};

TEST_P(FirstAssignment, ProbabilityOfTrue) {
  const ProbabilityCase& c = GetParam();
  const FormulaStatistics s = statistics_for(c.wd);
  // The two counts are not symmetric: 3 and 3 give 0.227285, not one half.
  EXPECT_NEAR(positive_probability(c.pos, c.neg, first_assignment_floor(c.n),
                                   first_assignment_temperature(s)),
              c.p, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstAssignment,
                         ::testing::Values(ProbabilityCase{1000, 4.0, 2, 1, 0.50679, 1e-5},
                                           ProbabilityCase{1000, 4.0, 1, 2, 0.060102, 1e-6},
                                           ProbabilityCase{1000, 4.0, 0, 0, 0.19719, 1e-5},
                                           ProbabilityCase{1000, 4.0, 3, 3, 0.227285, 1e-6},
                                           ProbabilityCase{30000, 4.2, 5, 5, 0.237625, 1e-12}),
                         [](const auto& info) {
                           return test_name_of("n", info.param.n, "wd", info.param.wd, "pos",
                                               info.param.pos, "neg", info.param.neg);
                         });

TEST(FirstAssignment, FloorAndTemperature) {
  EXPECT_NEAR(first_assignment_floor(1000), 0.0031817, 1e-7);
  EXPECT_DOUBLE_EQ(first_assignment_floor(30000), 0.0065);
  EXPECT_EQ(first_assignment_temperature(statistics_for(4.0)), 0.35);
  EXPECT_EQ(first_assignment_temperature(statistics_for(4.2)), 0.27);
  // 4.3 has left the near band, but its excess of 0.12 still lowers the temperature below the 0.35
  // of density 4.0.
  EXPECT_NEAR(first_assignment_temperature(statistics_for(4.3)), 0.35 / 2.44, 1e-15);
}

TEST(SparseParameters, DensityFourAtAThousandVariables) {
  const SparseParameters p = sparse_parameters(1000, statistics_for(4.0), 12500000000.0);
  EXPECT_EQ(p.adapt_interval, 84u);
  EXPECT_DOUBLE_EQ(p.base_noise, 0.53);
  EXPECT_EQ(p.noise_smoothing, 0.8);
  EXPECT_EQ(p.noise_step_base, 0.03);
  EXPECT_EQ(p.perturb_base, 1u);
  EXPECT_EQ(p.stagnation_limit, 2u);
  EXPECT_EQ(sparse_max_flips(1000, 4.0, 3.0, 12500000000.0), 61839431u);
}

TEST(SparseParameters, NearThresholdAtAThousandVariables) {
  const SparseParameters p = sparse_parameters(1000, statistics_for(4.2), 12500000000.0);
  EXPECT_EQ(p.noise_smoothing, 0.75);
  EXPECT_EQ(p.noise_step_base, 0.04);
  EXPECT_EQ(p.perturb_base, 4u);
  EXPECT_EQ(p.stagnation_limit, 2u);
  EXPECT_EQ(p.adapt_interval, 89u);
}

TEST(SparseParameters, LargerFormulas) {
  EXPECT_EQ(sparse_adapt_interval(30000, 4.1), 81u);
  EXPECT_EQ(sparse_perturb_base(30000, 4.1), 2u);
  // The base steps up at exactly 30000 variables, so 29999 still gives 1.
  EXPECT_EQ(sparse_perturb_base(29999, 4.1), 1u);
  EXPECT_EQ(sparse_max_flips(30000, 4.1, 3.0, 12500000000.0), 80009803u);
  EXPECT_EQ(sparse_adapt_interval(100000, 3.5), 36u);
  EXPECT_DOUBLE_EQ(sparse_parameters(100000, statistics_for(3.5), 1e9).base_noise, 0.52);
}

TEST(SparseParameters, StagnationLimit) {
  EXPECT_EQ(sparse_stagnation_limit(2.0, false), 3u);
  EXPECT_EQ(sparse_stagnation_limit(2.5, false), 3u);
  // 2.5 itself still gets the limit 3. A set flag gives 2 at any density tried here, even 0.5. The
  // search keeps flip counts for hot perturbations when the limit is at least 3.
  EXPECT_EQ(sparse_stagnation_limit(2.51, false), 2u);
  EXPECT_EQ(sparse_stagnation_limit(4.0, false), 2u);
  EXPECT_EQ(sparse_stagnation_limit(0.5, true), 2u);
}

TEST(SparseParameters, FlipBudgetEdges) {
  EXPECT_EQ(sparse_max_flips(1000, 4.0, 3.0, 0.0), 0u);
  // A negative budget must be caught before the conversion, since turning a negative double into
  // an unsigned integer is undefined in C++.
  EXPECT_EQ(sparse_max_flips(1000, 4.0, 3.0, -5e9), 0u);
  EXPECT_EQ(sparse_max_flips(1000, 4.0, 3.0, 1e300), UINT64_MAX); // saturates
}

struct FuelCase {
  const char* hyperparameters;
  double budget;
};

class FuelBudget : public ::testing::TestWithParam<FuelCase> {};

TEST_P(FuelBudget, LooksUpLowThenGeneral) {
  EXPECT_EQ(sparse_fuel_budget(parse_hyperparameters(GetParam().hyperparameters)),
            GetParam().budget);
}

// The first key present decides, even when its value is unusable: a string or null under
// max_fuel_low gives the default 12500000000, not the 5e9 under max_fuel. Negative numbers pass
// through as they are, and sparse_max_flips later turns them into 0 flips. 9007199254740993 is
// 2^53 + 1, which a double cannot hold, so it rounds to 2^53.
INSTANTIATE_TEST_SUITE_P(
    Cases, FuelBudget,
    ::testing::Values(FuelCase{nullptr, 12500000000.0}, FuelCase{"{}", 12500000000.0},
                      FuelCase{R"({"max_fuel_low": 2e9, "max_fuel": 5e9})", 2e9},
                      FuelCase{R"({"max_fuel": 5e9})", 5e9},
                      FuelCase{R"({"max_fuel_low": "2e9", "max_fuel": 5e9})", 12500000000.0},
                      FuelCase{R"({"max_fuel_low": null, "max_fuel": 5e9})", 12500000000.0},
                      FuelCase{R"({"max_fuel_low": -7})", -7.0},
                      FuelCase{R"({"max_fuel_low": 9007199254740993})", 9007199254740992.0},
                      FuelCase{R"({"max_fuel_high": 5e9})", 12500000000.0}),
    [](const auto& info) {
      return test_name(info.index,
                       info.param.hyperparameters ? info.param.hyperparameters : "absent");
    });

// The settings the search reads, derived with the rest (noise_step_base 0.04 inside the wide
// band 4.18 to 4.22, 0.03 outside it).
SparseParameters settings_for(double wd) {
  return sparse_parameters(1000, statistics_for(wd), 1e9);
}

TEST(SearchSettings, NearThresholdAndBelow) {
  const SparseParameters near = settings_for(4.2);
  EXPECT_DOUBLE_EQ(near.improve_threshold, 0.22);
  // The shift scales the squared break count in greedy_score: one break costs 1024 at shift 10 but
  // 256 at shift 8.
  EXPECT_EQ(near.break_shift, 10u);
  EXPECT_TRUE(near.three_way_pick);
  // Compared exactly, so the trailing digits matter: 0.048 is a different double.
  EXPECT_EQ(near.noise_step, 0.04800000000000019);

  const SparseParameters four = settings_for(4.0);
  EXPECT_DOUBLE_EQ(four.improve_threshold, 0.2);
  EXPECT_EQ(four.break_shift, 8u);
  EXPECT_FALSE(four.three_way_pick);
  EXPECT_EQ(four.noise_step, 0.03);

  EXPECT_EQ(settings_for(4.215).break_shift, 9u);
  EXPECT_TRUE(settings_for(4.195).three_way_pick);
  // 4.194 is inside the near-threshold band from 4.19, so the three-way pick has its own lower
  // bound and does not simply follow that flag.
  EXPECT_FALSE(settings_for(4.194).three_way_pick);
}

} // namespace
} // namespace zun::testing
