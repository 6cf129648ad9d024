// The sparse search's pieces: flip bookkeeping, clause and variable choice, noise adaptation,
// the early stop and the ways the loop ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

#include "satisfiability/vorant/check_state.hpp"
#include "satisfiability/vorant/sparse/search.hpp"
#include "sparse_fixture.hpp"
#include "sparse_reference.hpp"

namespace zun::testing {
namespace {

using namespace vorant;

// Everything sparse_flip keeps incrementally equals its recount.
void expect_bookkeeping_exact(const SmallState& s) {
  ASSERT_EQ(sparse_state_difference(s), "");
}

TEST(SparseFlip, KeepsCountsListAndBreakCacheExact) {
  const unsigned seed = 20261222;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 gen(seed);
  const std::uint64_t n = 30;
  ClauseList clauses;
  for (int c = 0; c < 120; ++c) {
    std::vector<int> vars(n);
    std::iota(vars.begin(), vars.end(), 1);
    std::shuffle(vars.begin(), vars.end(), gen);
    const int size = 2 + static_cast<int>(gen() % 3);
    std::vector<satisfiability::Literal> clause;
    for (int j = 0; j < size; ++j)
      clause.push_back(gen() % 2 ? vars[j] : -vars[j]);
    clauses.push_back(clause);
  }
  std::vector<std::uint8_t> assignment(n);
  for (auto& value : assignment)
    value = static_cast<std::uint8_t>(gen() % 2);
  SmallState s = sparse_state_of(clauses, n, assignment);
  expect_bookkeeping_exact(s);
  for (int i = 0; i < 2000; ++i) {
    const std::size_t v = gen() % n;
    const std::uint8_t before = s.assignment[v];
    sparse_flip<true>(s, v);
    ASSERT_EQ(s.assignment[v], 1 - before);
    ASSERT_EQ(s.age[v], 0);
    ASSERT_NO_FATAL_FAILURE(expect_bookkeeping_exact(s)) << "after flip " << i;
  }
  std::uint64_t flips = 0;
  for (const std::uint32_t f : s.flip_count)
    flips += f;
  EXPECT_EQ(flips, 2000u);
}

TEST(SparseFlip, SaturatesTrueCountOfLongClauses) {
  ClauseList clauses{std::vector<satisfiability::Literal>(300)};
  std::iota(clauses[0].begin(), clauses[0].end(), 1);
  SmallState s = sparse_state_of(clauses, 300, std::vector<std::uint8_t>(300, 1));
  EXPECT_FALSE(s.cached_breaks);
  EXPECT_EQ(s.true_count[0], 255);
  sparse_flip<false>(s, 0);
  EXPECT_EQ(s.true_count[0], 254); // counted down from the saturated value
  for (std::size_t v = 1; v < 254; ++v)
    sparse_flip<false>(s, v);
  EXPECT_EQ(s.true_count[0], 1);
  EXPECT_TRUE(s.unsat_clauses.empty());
  sparse_flip<false>(s, 254);
  EXPECT_EQ(s.true_count[0], 0); // 45 literals are still true, but the counter says 0
  EXPECT_EQ(s.unsat_clauses, std::vector<std::uint32_t>{0});
  sparse_flip<false>(s, 255);
  EXPECT_EQ(s.true_count[0], 0); // floors at 0
  EXPECT_EQ(s.unsat_clauses.size(), 1u);
}

TEST(SparseFlip, SaturatesFlipCount) {
  SmallState s = sparse_state_of({{1, 2}}, 2, {0, 0});
  s.flip_count[0] = UINT32_MAX;
  sparse_flip<true>(s, 0);
  EXPECT_EQ(s.flip_count[0], UINT32_MAX);
}

TEST(ClauseChoice, StaleEntriesAreDroppedUntilTheListRunsEmpty) {
  for (const bool three_way : {false, true}) {
    SmallState s = sparse_state_of({{1, 2}, {1, 3}, {2, 3}}, 3, {0, 0, 0});
    ASSERT_EQ(s.unsat_clauses.size(), 3u);
    s.assignment = {1, 1, 1}; // every listed clause satisfied behind the list's back
    vorant::count_true_literals(s);
    vorant::init_break_cache(s);
    for (std::uint32_t c = 0; c < 3; ++c) {
      s.unsat_clauses.push_back(c);
      s.set_listed(c, true);
    }
    RandomSource expected = s.random;
    EXPECT_FALSE(choose_sparse_clause<true>(s, three_way).has_value());
    EXPECT_TRUE(s.unsat_clauses.empty());
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_FALSE(s.listed(c)) << "clause " << c;
    for (int i = 0; i < 3 * (three_way ? 3 : 2); ++i) // fresh indices after every removal
      expected.next_word();
    EXPECT_EQ(std::vector<std::uint64_t>(s.random.s, s.random.s + 4),
              std::vector<std::uint64_t>(expected.s, expected.s + 4));
  }
}

TEST(ClauseChoice, ShorterClauseWinsAndOneEntryStillDraws) {
  // Entry 0 is a 3-literal clause, entry 1 a 2-literal one: whichever pair of indices is drawn,
  // the pick is the 2-literal clause unless both indices are 0.
  SmallState s = sparse_state_of({{1, 2, 3}, {1, 2}, {3, 4}}, 4, {0, 0, 0, 1});
  ASSERT_EQ(s.unsat_clauses, (std::vector<std::uint32_t>{0, 1}));
  RandomSource copy = s.random;
  const std::uint64_t ia = copy.below(2), ib = copy.below(2);
  const std::size_t expected = (ia == 0 && ib == 0) ? 0 : 1;
  EXPECT_EQ(choose_sparse_clause<true>(s, false), expected);

  SmallState one = sparse_state_of({{1, 2}, {-1, 2}}, 2, {1, 0});
  ASSERT_EQ(one.unsat_clauses.size(), 1u);
  RandomSource before = one.random;
  EXPECT_EQ(choose_sparse_clause<true>(one, true), 1u);
  before.next_word();
  before.next_word();
  before.next_word();
  EXPECT_EQ(one.random.s[0], before.s[0]);
}

TEST(VariableChoice, FreeVariableNeedsNoDraw) {
  // Variable 2 breaks nothing: it is taken without consulting the generator.
  SmallState s = sparse_state_of({{1, 2}, {-1, 3}}, 3, {0, 0, 0});
  const RandomSource before = s.random;
  const std::uint32_t clause[] = {literal_code(1), literal_code(2)};
  EXPECT_EQ(choose_sparse_variable<true>(s, clause, 0.5, 8), 1u);
  EXPECT_EQ(s.random.s[0], before.s[0]);
}

// Clause (1, 2) is unsatisfied. Variable 1: break count 2, 10 occurrences. Variable 2: break
// count 5, 6 occurrences. Counting 2's breaks stops at 2, so it scores 4 * 256 + 6 = 1030 against
// 1's 1034 and is chosen; an untruncated count would have scored it far higher.
ClauseList greedy_fixture() {
  ClauseList clauses{{1, 2}};
  for (int i = 0; i < 2; ++i)
    clauses.push_back({-1, 3}); // only -1 true: 1 would break it
  for (int i = 0; i < 7; ++i)
    clauses.push_back({-1, -3});
  for (int i = 0; i < 5; ++i)
    clauses.push_back({-2, 3}); // only -2 true
  return clauses;
}

template <bool Cached> void expect_truncated_greedy() {
  SmallState s =
      sparse_state_of(greedy_fixture(), 3, {0, 0, 0}, 0, Cached ? Cache::built : Cache::off);
  ASSERT_EQ(s.cached_breaks, Cached);
  ASSERT_EQ(s.occurrence_total(0), 10u);
  ASSERT_EQ(s.occurrence_total(1), 6u);
  EXPECT_EQ(greedy_score(2, 10, 0, 8), 1034u);
  EXPECT_EQ(greedy_score(2, 6, 0, 8), 1030u);
  const std::uint32_t clause[] = {literal_code(1), literal_code(2)};
  const RandomSource before = s.random;
  EXPECT_EQ(choose_sparse_variable<Cached>(s, clause, 0.0, 8),
            1u); // noise 0: greedy, after one draw
  EXPECT_NE(s.random.s[0], before.s[0]);
}

TEST(VariableChoice, GreedyBreakCountIsTruncated) {
  expect_truncated_greedy<true>();
  expect_truncated_greedy<false>();
}

TEST(VariableChoice, NoisyChoiceTakesPositionZero) {
  SmallState s = sparse_state_of(greedy_fixture(), 3, {0, 0, 0});
  const std::uint32_t clause[] = {literal_code(1), literal_code(2)};
  EXPECT_EQ(choose_sparse_variable<true>(s, clause, 1.0, 8), 0u);
}

TEST(VariableChoice, AgeBonusAndTies) {
  EXPECT_EQ(greedy_score(1, 10, 120, 8), 256u + 10 - 50);
  EXPECT_EQ(greedy_score(1, 10, 7, 8), 256u + 10 - 3);
  EXPECT_EQ(greedy_score(3, 0, 0, 10), 9u << 10);
  // Equal scores: the earlier literal keeps the choice.
  SmallState s = sparse_state_of({{1, 2}, {-1, 3}, {-2, 3}}, 3, {0, 0, 0});
  const std::uint32_t clause[] = {literal_code(2), literal_code(1)};
  EXPECT_EQ(choose_sparse_variable<true>(s, clause, 0.0, 8), 1u);
}

struct AdaptationCase {
  std::uint64_t unsat_count;
  double noise;
  std::uint64_t stagnation;
};

TEST(NoiseAdaptation, DensityFourExamples) {
  FormulaStatistics st;
  st.working_density = 4.0;
  st.mean_clause_length = 3.0;
  const SparseParameters p = sparse_parameters(50000, st, 1e9);
  ASSERT_EQ(p.base_noise, 0.53);
  ASSERT_EQ(p.noise_smoothing, 0.8);
  ASSERT_EQ(p.noise_step, 0.03);
  ASSERT_EQ(p.improve_threshold, 0.2);
  ASSERT_EQ(p.stagnation_limit, 2u);
  const NoiseRule rule = sparse_noise_rule(p);
  for (const AdaptationCase& c :
       {AdaptationCase{90, 0.586, 0}, AdaptationCase{79, 0.53, 0}, AdaptationCase{110, 0.603, 2},
        AdaptationCase{100, 0.6, 2}, AdaptationCase{400, 0.63, 2}}) {
    NoiseControl control{0.6, 1, 100};
    const bool perturb_due = adapt_sparse_noise(control, c.unsat_count, rule, p.stagnation_limit);
    EXPECT_NEAR(control.noise, c.noise, 1e-12) << c.unsat_count;
    EXPECT_EQ(control.stagnation, c.stagnation) << c.unsat_count;
    EXPECT_EQ(perturb_due, c.stagnation >= 2) << c.unsat_count;
  }
  NoiseControl capped{0.89, 0, 10};
  adapt_sparse_noise(capped, 20, rule, p.stagnation_limit);
  EXPECT_EQ(capped.noise, noise_cap);
}

TEST(EarlyStop, GivesUpOnlyWithoutProgress) {
  EXPECT_TRUE(gives_up(71, 100, 100, 96));   // used 0.71, gain 0.04
  EXPECT_FALSE(gives_up(71, 100, 100, 95));  // gain 0.05
  EXPECT_TRUE(gives_up(60, 100, 100, 91));   // used 0.6, gain 0.09
  EXPECT_FALSE(gives_up(50, 100, 100, 100)); // used 0.5 exactly
  EXPECT_TRUE(gives_up(70, 100, 10, 10));    // used 0.7 falls in the middle band
  EXPECT_TRUE(gives_up(90, 100, 10, 12));    // the difference floors at 0 instead of wrapping
}

// The unsatisfiable three-variable core: no step can solve it.
Challenge unsatisfiable_core() {
  return load_reference_instance("core3_only_n3.cnf", zero_seed());
}

TEST(SparseSearch, OneFlipBudgetMakesOneStep) {
  const Challenge challenge = unsatisfiable_core();
  SmallState s = sparse_state_of(challenge.clauses, 3, {0, 0, 0}, 0, Cache::left_to_search);
  SparseParameters p = sparse_parameters(3, formula_statistics(3, 8, 24), 1e9);
  p.max_flips = 1;
  RecordingSave recorder;
  RunReport report;
  EXPECT_FALSE(run_sparse_search(s, p, recorder, &report));
  EXPECT_EQ(report.ended, RunEnd::Exhausted);
  EXPECT_EQ(report.steps, 1u);
  EXPECT_TRUE(recorder.saves.empty());
  std::uint64_t flips = 0;
  for (const std::uint32_t f : s.flip_count)
    flips += f;
  EXPECT_EQ(flips, 1u);
}

// The step limit ends the very run the flip limit would make, at the step asked for: on the core
// the early stop gives up after half of max_flips, and a limit at that step leaves the same state;
// with max_flips far off, the limit runs every step it names.
TEST(SparseSearch, StepLimitStopsTheSameRunAtItsStep) {
  const Challenge challenge = unsatisfiable_core();
  const auto run = [&](std::uint64_t max_flips, std::uint64_t step_limit) {
    SmallState s = sparse_state_of(challenge.clauses, 3, {0, 0, 0}, 5, Cache::left_to_search);
    SparseParameters p = sparse_parameters(3, formula_statistics(3, 8, 24), 1e9);
    p.max_flips = max_flips;
    p.step_limit = step_limit;
    RecordingSave recorder;
    RunReport report;
    EXPECT_FALSE(run_sparse_search(s, p, recorder, &report));
    EXPECT_TRUE(recorder.saves.empty());
    return std::pair{report, s};
  };
  const auto [gave_up, given_up_state] = run(2000, UINT64_MAX);
  ASSERT_EQ(gave_up.ended, RunEnd::GaveUp);
  ASSERT_GT(gave_up.steps, 1000u);
  ASSERT_LT(gave_up.steps, 2000u);

  const auto [stopped, stopped_state] = run(2000, gave_up.steps);
  EXPECT_EQ(stopped.ended, RunEnd::Exhausted);
  EXPECT_EQ(stopped.steps, gave_up.steps);
  EXPECT_EQ(stopped.random_perturbations, gave_up.random_perturbations);
  EXPECT_EQ(stopped.hot_perturbations, gave_up.hot_perturbations);
  EXPECT_EQ(stopped_state.assignment, given_up_state.assignment);
  EXPECT_EQ(stopped_state.flip_count, given_up_state.flip_count);
  EXPECT_EQ(stopped_state.literals, given_up_state.literals);

  const RunReport far = run(1000000, 2000).first;
  EXPECT_EQ(far.ended, RunEnd::Exhausted);
  EXPECT_EQ(far.steps, 2000u);
}

// Counting break counts over the occurrence lists (clauses over 255 literals) and reading them
// from the cache must make the same choices, step for step.
TEST(SparseSearch, CountedBreaksMakeTheSameRunAsTheCache) {
  const Challenge challenge = load_reference_instance("core3_n200_cpt2000.cnf", zero_seed());
  const std::uint64_t n = challenge.num_variables;
  std::uint64_t literals = 0;
  for (const auto& clause : challenge.clauses)
    literals += clause.size();
  const FormulaStatistics statistics = formula_statistics(n, challenge.clauses.size(), literals);
  const SparseParameters parameters = sparse_parameters(n, statistics, 3e6);
  std::vector<std::uint8_t> assignment(n);
  for (std::size_t v = 0; v < n; ++v)
    assignment[v] = static_cast<std::uint8_t>(v % 3 == 0);
  SmallState cached = sparse_state_of(challenge.clauses, n, assignment, 7, Cache::left_to_search);
  SmallState counted = sparse_state_of(challenge.clauses, n, assignment, 7, Cache::off);
  ASSERT_TRUE(cached.cached_breaks);
  ASSERT_FALSE(counted.cached_breaks);
  RecordingSave cached_saves, counted_saves;
  RunReport cached_report, counted_report;
  EXPECT_FALSE(run_sparse_search(cached, parameters, cached_saves, &cached_report));
  EXPECT_FALSE(run_sparse_search(counted, parameters, counted_saves, &counted_report));
  EXPECT_GT(cached_report.steps, 1000u);
  EXPECT_EQ(counted_report.ended, cached_report.ended);
  EXPECT_EQ(counted_report.steps, cached_report.steps);
  EXPECT_EQ(counted_report.hot_perturbations + counted_report.random_perturbations,
            cached_report.hot_perturbations + cached_report.random_perturbations);
  EXPECT_EQ(counted.assignment, cached.assignment);
  EXPECT_EQ(counted.flip_count, cached.flip_count);
  EXPECT_EQ(counted.literals, cached.literals); // the same literal rotations
  EXPECT_EQ(counted_saves.saves, cached_saves.saves);
}

TEST(SparseSearch, CallbackErrorIsReturnedUnchanged) {
  const Challenge challenge = load_reference_instance("xor_chain_k100_p4.cnf", zero_seed());
  const satisfiability::ChallengeViewStorage storage(challenge);
  std::vector<std::vector<std::uint8_t>> saves;
  auto failing_save = [&](const satisfiability::Solution& solution) -> MaybeError {
    saves.push_back(solution.variables);
    return Error{"disk full"};
  };
  RunReport report;
  const MaybeError result = solve_challenge(
      storage.view, failing_save, parse_hyperparameters(R"({"max_fuel_low": 5e6})"), &report);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->message, "disk full");
  EXPECT_EQ(report.ended, RunEnd::Solved);
  ASSERT_EQ(saves.size(), 2u); // the all-false save's error was dropped
  EXPECT_TRUE(satisfies(challenge, saves.back()));
}

TEST(SparseSearch, ForcedValuesAreAppliedAtTheHandOff) {
  // (5) forces variable 5; (-6) forces 6 false; the rest is left to the search.
  Challenge challenge = load_reference_instance("xor_chain_k100_p4.cnf", zero_seed());
  const std::uint64_t n = challenge.num_variables;
  challenge.num_variables = n + 2;
  challenge.clauses.push_back({static_cast<satisfiability::Literal>(n + 1)});
  challenge.clauses.push_back({-static_cast<satisfiability::Literal>(n + 2)});
  challenge.clauses.push_back({-static_cast<satisfiability::Literal>(n + 2), 1, 2});
  const satisfiability::ChallengeViewStorage storage(challenge);
  RecordingSave recorder;
  RunReport report;
  EXPECT_FALSE(solve_challenge(storage.view, recorder,
                               parse_hyperparameters(R"({"max_fuel_low": 5e6})"), &report));
  ASSERT_EQ(report.ended, RunEnd::Solved);
  ASSERT_EQ(recorder.saves.size(), 2u);
  EXPECT_EQ(recorder.saves.back()[n], 1);
  EXPECT_EQ(recorder.saves.back()[n + 1], 0);
  EXPECT_TRUE(satisfies(challenge, recorder.saves.back()));
}

} // namespace
} // namespace zun::testing

namespace zun::testing {
namespace {

// Flip counts feed the hot perturbation alone: a search whose stagnation limit never calls for
// one does not keep them, one that may call for it counts every flip.
TEST(SparseSearch, KeepsFlipCountsOnlyWhereHotPerturbationsReadThem) {
  struct Case {
    std::uint32_t per_thousand;
    bool kept;
  };
  for (const Case c : {Case{4200, false}, Case{2400, true}}) {
    SCOPED_TRACE(c.per_thousand);
    const Challenge challenge =
        Challenge::generate_instance(counting_seed(), {300, c.per_thousand});
    const satisfiability::ChallengeViewStorage storage(challenge);
    auto s = in_place_sparse_state(storage.view, RandomSource::from_seed64(3));
    ASSERT_TRUE(s.has_value());
    const SparseParameters p = sparse_parameters(300, s->statistics, 2e7);
    ASSERT_EQ(p.stagnation_limit >= 3, c.kept);
    RecordingSave recorder;
    RunReport report;
    EXPECT_FALSE(run_sparse_search(*s, p, recorder, &report));
    ASSERT_GT(report.steps, 0u);
    if (!c.kept) {
      EXPECT_TRUE(s->flip_count.empty());
      continue;
    }
    ASSERT_EQ(s->flip_count.size(), 300u);
    std::uint64_t flips = 0;
    for (const std::uint32_t f : s->flip_count)
      flips += f;
    EXPECT_GE(flips, report.steps); // every step flips once, perturbations more
  }
}

} // namespace
} // namespace zun::testing

namespace zun::testing {
namespace {

// A variable's occurrence total shares its word with its break count, so the cache takes only
// formulas whose totals fit in 16 bits; beyond that the search counts over the lists.
TEST(SparseStart, TheBreakCacheTakesOccurrenceTotalsBelow65536) {
  for (const std::uint32_t occurrences : {65535u, 65536u}) {
    SCOPED_TRACE(occurrences);
    ClauseList clauses;
    for (std::uint32_t i = 0; i < occurrences; ++i)
      clauses.push_back({1, static_cast<satisfiability::Literal>(2 + i % 100)});
    SmallState s =
        sparse_state_of(clauses, 101, std::vector<std::uint8_t>(101, 0), 0, Cache::left_to_search);
    EXPECT_EQ(s.occurrence_total(0), occurrences);
    EXPECT_EQ(s.cached_breaks, occurrences < 65536);
  }
}

// The requests the search makes ahead (clause words in the flip, the next step's first
// candidate) read memory early and change nothing: from one start, a run with them equals the
// run without them, save for save and in its end state. The cases reach each form the requests
// read: in place with shorter clauses kept aside (every candidate's length compared), in place
// all of one width, and the copied clauses; and each kind of request, the losses' words being
// requested only where the clause choice draws two candidates.
struct AheadCase {
  const char* name;
  std::uint64_t n;
  std::vector<std::vector<satisfiability::Literal>> clauses; // every clause read in place when
  bool in_place;                                             //   in_place, else the copied form
  bool widths_differ;                                        // in place: some clause kept aside
  bool three_way;                                            // the clause choice draws three
  double fuel;
};

// Uniform random k-SAT on variables 1..n without a variable repeated within a clause, except that
// with repeats one clause in 64 has its first literal twice (cleaning then shortens it).
std::vector<std::vector<satisfiability::Literal>>
random_clauses(std::uint64_t n, std::uint64_t m, unsigned k, bool repeats, unsigned seed) {
  std::mt19937_64 draw(seed);
  std::vector<std::vector<satisfiability::Literal>> clauses(m);
  for (auto& clause : clauses) {
    while (clause.size() < k) {
      const auto v = static_cast<satisfiability::Literal>(draw() % n + 1);
      if (std::none_of(clause.begin(), clause.end(), [v](auto l) { return l == v || l == -v; }))
        clause.push_back(draw() % 2 ? v : -v);
    }
    if (repeats && draw() % 64 == 0)
      clause[1] = clause[0];
  }
  return clauses;
}

SmallState ahead_start(const AheadCase& c, const std::vector<satisfiability::Literal>& literals,
                       const std::vector<satisfiability::ClauseView>& views) {
  const satisfiability::ChallengeView view{counting_seed(), c.n, views};
  const RandomSource random = RandomSource::from_seed64(challenge_seed64(view.seed));
  if (c.in_place) {
    std::optional<SmallState> s = in_place_sparse_state(view, random);
    if (!s)
      throw std::runtime_error("the case is not read in place");
    return std::move(*s);
  }
  std::vector<std::uint8_t> assignment(c.n);
  for (std::size_t v = 0; v < c.n; ++v)
    assignment[v] = static_cast<std::uint8_t>(v % 3 == 0);
  SmallState s = sparse_state_of(c.clauses, c.n, assignment, 11, Cache::left_to_search);
  s.statistics = formula_statistics(c.n, c.clauses.size(), literals.size());
  return s;
}

TEST(SparseSearch, RequestsAheadChangeNoStep) {
  const std::vector<AheadCase> cases = {
      {"in place, some clauses shorter", 2000, random_clauses(2000, 8400, 3, true, 1), true, true,
       true, 3e7},
      {"in place, one width", 2000, random_clauses(2000, 8300, 3, false, 2), true, false, false,
       3e7},
      {"in place, some clauses shorter, two drawn", 2000, random_clauses(2000, 8300, 3, true, 4),
       true, true, false, 3e7},
      {"copied, 2 to 4 literals", 1000, {}, false, false, true, 3e7}, // its clauses made below
  };
  for (AheadCase c : cases) {
    SCOPED_TRACE(c.name);
    if (c.clauses.empty()) {
      std::mt19937_64 draw(3);
      for (int i = 0; i < 4300; ++i) // 3-SAT with a clause in 8 of 2 or 4 literals
        c.clauses.push_back(
            random_clauses(c.n, 1, draw() % 8 == 0 ? 2 + draw() % 2 * 2 : 3, false, i)[0]);
    }
    std::vector<satisfiability::Literal> literals;
    for (const auto& clause : c.clauses)
      literals.insert(literals.end(), clause.begin(), clause.end());
    std::vector<satisfiability::ClauseView> views;
    std::size_t at = 0;
    for (const auto& clause : c.clauses) {
      views.push_back({literals.data() + at, clause.size()});
      at += clause.size();
    }
    const SmallState start = ahead_start(c, literals, views);
    ASSERT_EQ(start.reads_in_place(), c.in_place);
    ASSERT_EQ(start.in_place.widths_differ, c.widths_differ);
    ASSERT_TRUE(start.cached_breaks || start.reads_in_place()); // the form the requests read
    struct Run {
      SmallState state;
      RecordingSave recorder;
      RunReport report;
    };
    const auto run = [&](bool ahead) {
      Run r{start, {}, {}};
      SparseParameters p = sparse_parameters(c.n, start.statistics, c.fuel);
      p.requests_ahead = ahead;
      EXPECT_EQ(p.three_way_pick, c.three_way);
      EXPECT_FALSE(run_sparse_search(r.state, p, r.recorder, &r.report));
      return r;
    };
    const Run off = run(false);
    const Run on = run(true);
    EXPECT_GT(off.report.steps, 10000u);
    EXPECT_GT(off.report.random_perturbations + off.report.hot_perturbations, 0u);
    EXPECT_EQ(on.recorder.saves, off.recorder.saves);
    EXPECT_EQ(on.report.ended, off.report.ended);
    EXPECT_EQ(on.report.steps, off.report.steps);
    EXPECT_EQ(on.report.random_perturbations, off.report.random_perturbations);
    EXPECT_EQ(on.report.hot_perturbations, off.report.hot_perturbations);
    EXPECT_EQ(on.state.assignment, off.state.assignment);
    EXPECT_EQ(on.state.clause_word, off.state.clause_word);
    EXPECT_EQ(on.state.break_count, off.state.break_count);
    EXPECT_EQ(on.state.in_place.order, off.state.in_place.order);
    EXPECT_EQ(on.state.literals, off.state.literals);
    EXPECT_EQ(
        std::vector<std::uint32_t>(on.state.unsat_clauses.begin(), on.state.unsat_clauses.end()),
        std::vector<std::uint32_t>(off.state.unsat_clauses.begin(), off.state.unsat_clauses.end()));
    EXPECT_TRUE(std::equal(std::begin(on.state.random.s), std::end(on.state.random.s),
                           std::begin(off.state.random.s)));
  }
}

} // namespace
} // namespace zun::testing
