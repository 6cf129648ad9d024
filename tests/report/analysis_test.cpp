// Analyses across seeds and configurations, against figures worked out by hand: percentiles with
// undecided runs, the exponential fit of a run-time distribution and its Kolmogorov-Smirnov
// distance, the virtual best solver, unique solves and PAR-2, and cactus plots of instances.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <sstream>

#include "report/charts.hpp"
#include "report/instances.hpp"
#include "report/rtd.hpp"
#include "report/vbs.hpp"

using namespace zun::report;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

RunSet runs_of(const std::string& text) {
  std::istringstream input(text);
  zun::results::Results results = zun::results::read_results(input, "runs.jsonl");
  EXPECT_EQ(results.error, "");
  return group_runs(std::move(results.runs));
}

std::string run(const std::string& solver, const std::string& instance, const std::string& seed,
                const std::string& outcome, double wall) {
  return R"({"outcome": ")" + outcome + R"(", "solver": ")" + solver + R"(", "instance": ")" +
         instance + R"(", "instance_sha256": ")" + std::string(64, instance[0]) +
         R"(", "family": "f", "seed": ")" + seed +
         R"(", "num_variables": 5, "num_clauses": 20, "timeout": 10, "wall_seconds": )" +
         std::to_string(wall) + "}\n";
}

// X runs three seeds, Y one. a (satisfiable): X decides 2 of 3 (median 2 s), Y solves in 4 s.
// b (satisfiable): X none, Y 3 s. c (unsatisfiable): X none, Y proves it in 5 s.
std::string three_instances() {
  return run("X", "a.cnf", "1", "solved", 1) + run("X", "a.cnf", "2", "solved", 2) +
         run("X", "a.cnf", "3", "timed_out", 10) + run("Y", "a.cnf", "1", "solved", 4) +
         run("X", "b.cnf", "1", "timed_out", 10) + run("X", "b.cnf", "2", "timed_out", 10) +
         run("X", "b.cnf", "3", "timed_out", 10) + run("Y", "b.cnf", "1", "solved", 3) +
         run("X", "c.cnf", "1", "timed_out", 10) + run("X", "c.cnf", "2", "timed_out", 10) +
         run("X", "c.cnf", "3", "timed_out", 10) + run("Y", "c.cnf", "1", "unsatisfiable", 5);
}

// Seed runs of these times; their values are held for the whole test program.
SeedRuns seeds(const std::vector<float>& decided, const std::vector<float>& undecided) {
  static std::deque<std::vector<float>> held;
  std::vector<float>& values = held.emplace_back(decided);
  values.insert(values.end(), undecided.begin(), undecided.end());
  SeedRuns runs;
  runs.values = values.data();
  runs.starts[1] = runs.starts[2] = runs.starts[3] = std::uint32_t(decided.size());
  runs.starts[2] += std::uint32_t(undecided.size());
  runs.starts[3] = runs.size = runs.starts[2];
  return runs;
}

} // namespace

// Nearest rank over the seeds, an undecided run slower than any decided one.
TEST(SeedRuns, PercentilesCountUndecidedRunsAsSlowest) {
  struct Case {
    SeedRuns runs;
    double p25, median, p75, fastest, slowest;
    bool decided;
  };
  const Case cases[] = {
      {seeds({1, 2, 3}, {9, 9}), 2, 3, infinity, 1, infinity, true},
      {seeds({1, 2}, {9, 9, 9}), 2, infinity, infinity, 1, infinity, false},
      {seeds({1}, {9}), 1, 1, infinity, 1, infinity, true}, // half of two seeds
      {seeds({0.5, 4}, {}), 0.5, 0.5, 4, 0.5, 4, true},
      {seeds({}, {9}), infinity, infinity, infinity, infinity, infinity, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs.runs());
    EXPECT_EQ(c.runs.percentile_seconds(25), c.p25);
    EXPECT_EQ(c.runs.median_seconds(), c.median);
    EXPECT_EQ(c.runs.percentile_seconds(75), c.p75);
    EXPECT_EQ(c.runs.fastest_seconds(), c.fastest);
    EXPECT_EQ(c.runs.slowest_seconds(), c.slowest);
    EXPECT_EQ(c.runs.decided_by_median(), c.decided);
  }
}

// lambda = observed / sum of all values; D = sup |i/n - F(t)| over the steps up to the first
// censored value, both sides of each step, and at that value.
TEST(FitExponential, MatchesTheFiguresWorkedOutByHand) {
  struct Case {
    std::vector<float> observed, censored;
    double rate, median, distance;
  };
  const double ln2 = std::log(2.0);
  const Case cases[] = {
      // F(1) = 1 - e^-0.5 against 0 before the first step.
      {{1, 2, 3}, {}, 0.5, ln2 / 0.5, 1 - std::exp(-0.5)},
      // rate 2/11; the widest gap after the step at 2: 0.5 - (1 - e^(-4/11)).
      {{1, 2}, {4, 4}, 2.0 / 11, 11 * ln2 / 2, 0.5 - (1 - std::exp(-4.0 / 11))},
      // Only t = 1 lies before the censored 3: F(1) against 0, then F(3) against 1/3 at 3.
      {{1, 5}, {3}, 2.0 / 9, 9 * ln2 / 2, 1 - std::exp(-2.0 / 9)},
      // A tie steps once, by both runs: F(1) = 1 - e^-1 against 0 before and 1 after.
      {{1, 1}, {}, 1, ln2, 1 - std::exp(-1.0)},
  };
  for (const Case& c : cases) {
    const auto fit = fit_exponential(c.observed, c.censored);
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(fit->rate, c.rate, 1e-12);
    EXPECT_NEAR(fit->median, c.median, 1e-9);
    EXPECT_NEAR(fit->ks_distance, c.distance, 1e-9);
    EXPECT_EQ(fit->observed, c.observed.size());
    EXPECT_EQ(fit->censored, c.censored.size());
  }
  // Nothing decided, or nothing but zero times: no fit.
  const std::vector<float> none, tens{10, 10}, zeros{0, 0};
  EXPECT_FALSE(fit_exponential(none, tens).has_value());
  EXPECT_FALSE(fit_exponential(zeros, none).has_value());
}

TEST(ScoreInstances, VirtualBestUniqueSolvesAndPar2OverAllAndSatisfiableInstances) {
  const RunSet set = runs_of(three_instances());
  const InstanceSet instances = group_instances(set);
  ASSERT_EQ(instances.instances.size(), 3u);
  ASSERT_EQ(instances.timeout, 10.0);
  EXPECT_TRUE(instances.instances[0].satisfiable);
  EXPECT_FALSE(instances.instances[2].satisfiable);
  const Scores scores = score_instances(instances, set.configurations.size());
  const InstanceScore& x = scores.by_configuration[0];
  const InstanceScore& y = scores.by_configuration[1];
  EXPECT_EQ(x.instances, 3u);
  EXPECT_EQ(x.decided, 1u);
  EXPECT_EQ(x.unique, 0u);
  EXPECT_EQ(x.satisfiable, 2u);
  EXPECT_DOUBLE_EQ(*x.par2_seconds, (2.0 + 20 + 20) / 3);
  EXPECT_DOUBLE_EQ(*x.par2_satisfiable, (2.0 + 20) / 2);
  EXPECT_EQ(y.decided, 3u);
  EXPECT_EQ(y.unique, 2u); // b and c
  EXPECT_DOUBLE_EQ(*y.par2_seconds, (4.0 + 3 + 5) / 3);
  EXPECT_DOUBLE_EQ(*y.par2_satisfiable, (4.0 + 3) / 2);
  // The best median of each instance: 2 (X), 3 and 5 (Y).
  EXPECT_EQ(scores.virtual_best.decided, 3u);
  EXPECT_DOUBLE_EQ(*scores.virtual_best.par2_seconds, (2.0 + 3 + 5) / 3);
  EXPECT_DOUBLE_EQ(*scores.virtual_best.par2_satisfiable, (2.0 + 3) / 2);

  const std::string table = scores_table(set, scores);
  EXPECT_NE(table.find("<tr class=\"virtual-best\"><td class=\"text\">virtual best solver</td>"
                       "<td>3</td><td>3</td><td>-</td><td>3.333</td><td>2</td><td>2.5</td>"),
            std::string::npos)
      << table;
  const std::string unique = unique_solves_table(set, instances, 1);
  EXPECT_NE(unique.find("b.cnf</td><td class=\"text\">Y</td><td>1/1</td><td>3</td>"),
            std::string::npos)
      << unique;
  EXPECT_NE(unique.find("The first 1 of 2 uniquely decided instances"), std::string::npos);
}

// Without a timeout on every run there is no PAR-2, for a configuration or the virtual best.
TEST(ScoreInstances, NoPar2WithoutATimeout) {
  std::string text = three_instances();
  text.replace(text.find(R"("timeout": 10, )"), 15, "");
  const RunSet set = runs_of(text);
  const Scores scores = score_instances(group_instances(set), set.configurations.size());
  EXPECT_FALSE(scores.by_configuration[0].par2_seconds.has_value());
  EXPECT_FALSE(scores.virtual_best.par2_seconds.has_value());
  EXPECT_EQ(scores.virtual_best.decided, 3u);
}

// Each configuration pays twice its own timeout for an undecided instance; the virtual best
// solver twice the largest.
TEST(ScoreInstances, Par2PenalisesEachConfigurationByItsOwnTimeout) {
  const auto with_timeout_5 = [](std::string line) {
    return line.replace(line.find(R"("timeout": 10)"), 13, R"("timeout": 5)");
  };
  const RunSet set = runs_of(run("X", "a.cnf", "1", "timed_out", 10) +
                             with_timeout_5(run("Y", "a.cnf", "1", "timed_out", 5)) +
                             run("X", "b.cnf", "1", "solved", 1) +
                             with_timeout_5(run("Y", "b.cnf", "1", "solved", 2)));
  const Scores scores = score_instances(group_instances(set), set.configurations.size());
  EXPECT_DOUBLE_EQ(*scores.by_configuration[0].par2_seconds, (20.0 + 1) / 2);
  EXPECT_DOUBLE_EQ(*scores.by_configuration[1].par2_seconds, (10.0 + 2) / 2);
  EXPECT_DOUBLE_EQ(*scores.virtual_best.par2_seconds, (20.0 + 1) / 2);
}

TEST(CactusChart, CountsInstancesByTheMedianOfTheirSeeds) {
  const RunSet set = runs_of(three_instances());
  const InstanceSet instances = group_instances(set);
  const Chart chart = cactus_chart(set, instances, family_groups(set, std::nullopt)[0]);
  ASSERT_EQ(chart.series.size(), 3u); // X, Y and the virtual best solver
  EXPECT_EQ(chart.series[0].name, "X (1 of 3)");
  EXPECT_EQ(chart.series[0].points, (std::vector<std::pair<double, double>>{{1, 2}}));
  // Its fastest seeds decide a; no instance has every seed decided, so no slowest line to span.
  EXPECT_TRUE(chart.series[0].band.empty());
  EXPECT_EQ(chart.series[1].points,
            (std::vector<std::pair<double, double>>{{1, 3}, {2, 4}, {3, 5}}));
  EXPECT_EQ(chart.series[2].name, "virtual best solver (3 of 3)");
  EXPECT_EQ(chart.series[2].points,
            (std::vector<std::pair<double, double>>{{1, 2}, {2, 3}, {3, 5}}));
  EXPECT_EQ(chart.series[0].colour, std::string(series_colour(0)));
  EXPECT_EQ(chart.series[2].colour, std::string(neutral_dark));
  EXPECT_NE(chart.note.find("median of its seeds"), std::string::npos);
  ASSERT_TRUE(chart.y_limit.has_value());
  EXPECT_EQ(chart.y_limit->value, 10);
  EXPECT_EQ(chart.y_limit->label, "timeout 10 s");
}

// The band runs along the fastest seeds' line and back along the slowest seeds'.
TEST(CactusChart, BandsFromTheFastestToTheSlowestSeed) {
  const RunSet set =
      runs_of(run("X", "a.cnf", "1", "solved", 1) + run("X", "a.cnf", "2", "solved", 3) +
              run("X", "b.cnf", "1", "solved", 2) + run("X", "b.cnf", "2", "solved", 6));
  const Chart chart = cactus_chart(set, group_instances(set), family_groups(set, std::nullopt)[0]);
  ASSERT_EQ(chart.series.size(), 1u); // no virtual best of one configuration
  EXPECT_EQ(chart.series[0].band,
            (std::vector<std::pair<double, double>>{{1, 1}, {2, 2}, {2, 6}, {1, 3}}));
}

TEST(FamilyGroups, GroupByTheFoldersAskedFor) {
  std::string text;
  for (const char* family : {"random/uf250", "random/uuf250", "structured/bmc", "structured/bw"})
    text += R"({"outcome": "solved", "instance": "x.cnf", "family": ")" + std::string(family) +
            R"(", "num_variables": 5, "num_clauses": 20, "wall_seconds": 1})"
            "\n";
  const RunSet set = runs_of(text);
  const auto names = [&set](std::optional<unsigned> depth) {
    std::string out;
    for (const FamilyGroup& group : family_groups(set, depth))
      out += group.name + "(" + std::to_string(group.families.size()) + ") ";
    return out;
  };
  EXPECT_EQ(names(std::nullopt),
            "all families(4) random/uf250(1) random/uuf250(1) structured/bmc(1) structured/bw(1) ");
  EXPECT_EQ(names(1u), "all families(4) random(2) structured(2) ");
  EXPECT_EQ(names(2u), names(std::nullopt));
  EXPECT_EQ(names(5u), names(std::nullopt));
}

TEST(DistributionChart, DrawsStepsToTheCensoringPointAndTheFittedCurve) {
  std::string text;
  for (int seed = 1; seed <= 10; ++seed)
    text += run("X", "a.cnf", std::to_string(seed), seed <= 8 ? "solved" : "timed_out",
                seed <= 8 ? 0.5 * seed : 10);
  const RunSet set = runs_of(text);
  const InstanceSet instances = group_instances(set);
  const Chart chart = distribution_chart(set, instances.instances[0], false, instances.timeout);
  ASSERT_EQ(chart.series.size(), 2u);
  const Series& steps = chart.series[0];
  EXPECT_EQ(steps.name, "X (8 of 10)");
  // Up from 0 at the first time, a step per run, flat at 0.8 to where the censored runs stopped.
  EXPECT_EQ(steps.points.front(), (std::pair<double, double>{0.5, 0.0}));
  EXPECT_EQ(steps.points[1], (std::pair<double, double>{0.5, 0.1}));
  EXPECT_EQ(steps.points.back(), (std::pair<double, double>{10, 0.8}));
  EXPECT_NE(chart.note.find("X 2 censored"), std::string::npos);
  // rate 8 / (18 + 20): median 38 ln 2 / 8.
  const Series& curve = chart.series[1];
  EXPECT_EQ(
      curve.name.rfind("X fit: median " + format_number(38 * std::log(2.0) / 8) + " s, D ", 0), 0u)
      << curve.name;
  EXPECT_FALSE(curve.markers);
  EXPECT_EQ(curve.colour, steps.colour);
  ASSERT_TRUE(chart.x_limit.has_value());
  // Nine seeds are too few: no distribution, no table.
  const RunSet few = runs_of(text.substr(0, text.rfind("{\"outcome\"")));
  const InstanceSet few_instances = group_instances(few);
  EXPECT_TRUE(
      distribution_chart(few, few_instances.instances[0], false, std::nullopt).series.empty());
  EXPECT_EQ(distribution_tables(few, few_instances, 10), "");
  EXPECT_NE(distribution_tables(set, instances, 10)
                .find("8/10, " + format_number(38 * std::log(2.0) / 8) + " s (D "),
            std::string::npos);
}
