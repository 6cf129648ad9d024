// The sparse search's index width (32 or 64 bits) and its break-count source (the packed clause
// words or counting over the occurrence lists) are implementation details: every variant must
// make the same search, step for step, down to the literal rotations and the next random word.
#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "satisfiability/vorant/sparse/search.hpp"
#include "satisfiability/vorant/sparse/start.hpp"
#include "working_clauses_fixture.hpp"

namespace zun::testing {
namespace {

using namespace vorant;

// What a run leaves behind that a later step or the host could observe.
struct Outcome {
  bool cached = false;
  RunReport report;
  std::vector<std::uint8_t> assignment;
  std::vector<std::uint64_t> true_count; // read from the words when the cache was used
  std::vector<std::uint32_t> flip_count;
  std::vector<std::uint16_t> age;
  std::vector<LiteralCode> literals;
  std::vector<std::uint64_t> unsat_clauses;
  std::vector<std::uint64_t> really_true; // true literals of each clause, counted afresh
  std::vector<std::vector<std::uint8_t>> saves;
  std::uint64_t next_word = 0;
};

template <class Index>
Outcome run_variant(const ClauseList& clauses, std::uint64_t n,
                    const std::vector<std::uint8_t>& assignment, bool allow_cache, double fuel) {
  SparseState<Index> s;
  s.num_variables = n;
  s.fixed_true.assign(n, 0);
  s.fixed_false.assign(n, 0);
  s.random = RandomSource::from_seed64(7);
  lay_out_formula(s, working_clauses_of(clauses, n));
  s.cached_breaks = s.cached_breaks && allow_cache;
  s.assignment = assignment;
  count_true_literals(s);
  const FormulaStatistics statistics = formula_statistics(n, s.num_clauses(), s.literals.size());
  const SparseParameters parameters = sparse_parameters(n, statistics, fuel);
  RecordingSave save;
  Outcome out;
  out.cached = s.cached_breaks;
  EXPECT_FALSE(run_sparse_search(s, parameters, save, &out.report));
  out.assignment = s.assignment;
  for (std::size_t c = 0; c < s.num_clauses(); ++c) {
    out.true_count.push_back(s.true_literals(c));
    std::uint64_t count = 0;
    for (const LiteralCode code : s.clause(c))
      count += s.literal_true(code);
    out.really_true.push_back(count);
  }
  out.flip_count = s.flip_count;
  out.age = s.age;
  out.literals = s.literals;
  out.unsat_clauses.assign(s.unsat_clauses.begin(), s.unsat_clauses.end());
  out.saves = save.saves;
  out.next_word = s.random.next_word();
  return out;
}

void expect_same(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(a.report.ended, b.report.ended);
  EXPECT_EQ(a.report.steps, b.report.steps);
  EXPECT_EQ(a.report.random_perturbations, b.report.random_perturbations);
  EXPECT_EQ(a.report.hot_perturbations, b.report.hot_perturbations);
  EXPECT_EQ(a.assignment, b.assignment);
  EXPECT_EQ(a.true_count, b.true_count);
  EXPECT_EQ(a.flip_count, b.flip_count);
  EXPECT_EQ(a.age, b.age);
  EXPECT_EQ(a.literals, b.literals);
  EXPECT_EQ(a.unsat_clauses, b.unsat_clauses);
  EXPECT_EQ(a.saves, b.saves);
  EXPECT_EQ(a.next_word, b.next_word);
}

struct WidthCase {
  const char* name;
  ClauseList (*clauses)(std::uint64_t& n);
  std::uint8_t (*first_value)(std::uint64_t v); // the starting assignment of variable v + 1
  bool cache_possible;                          // no clause over 127 literals
  bool hot;                                     // stagnation limit 3: hot perturbations
};

void PrintTo(const WidthCase& c, std::ostream* os) {
  *os << c.name;
}

// Density 2: hot perturbations.
ClauseList sparse_core(std::uint64_t& n) {
  const Challenge challenge = load_reference_instance("core3_n200_cpt2000.cnf", zero_seed());
  n = challenge.num_variables;
  return challenge.clauses;
}

// Density 4.0: random perturbations.
ClauseList generated_density_four(std::uint64_t& n) {
  n = 300;
  return Challenge::generate_instance(counting_seed(), {n, 4000}).clauses;
}

// The unsatisfiable core over variables 1 to 200, and one clause over all 600 variables in each
// polarity: with most variables true, the positive one has more than 255 true literals, so its
// count saturates, and every flip changes both long clauses' counts.
ClauseList with_saturating_clauses(std::uint64_t& n) {
  ClauseList clauses = sparse_core(n);
  n = 600;
  std::vector<satisfiability::Literal> all(n);
  std::iota(all.begin(), all.end(), 1);
  clauses.push_back(all);
  for (auto& lit : all)
    lit = -lit;
  clauses.push_back(all);
  return clauses;
}

class SparseVariants : public ::testing::TestWithParam<WidthCase> {};

TEST_P(SparseVariants, SameSearchStepForStep) {
  const WidthCase& test = GetParam();
  std::uint64_t n = 0;
  const ClauseList clauses = test.clauses(n);
  std::vector<std::uint8_t> assignment(n);
  for (std::uint64_t v = 0; v < n; ++v)
    assignment[v] = test.first_value(v);
  const double fuel = 4e6;
  const Outcome narrow = run_variant<std::uint32_t>(clauses, n, assignment, true, fuel);
  const Outcome wide = run_variant<std::uint64_t>(clauses, n, assignment, true, fuel);
  const Outcome wide_counted = run_variant<std::uint64_t>(clauses, n, assignment, false, fuel);
  ASSERT_EQ(narrow.cached, test.cache_possible);
  ASSERT_EQ(wide.cached, test.cache_possible);
  ASSERT_FALSE(wide_counted.cached);
  // The runs must be long enough to reach the perturbation they are meant to exercise.
  EXPECT_GT(narrow.report.steps, 1000u);
  EXPECT_GT(test.hot ? narrow.report.hot_perturbations : narrow.report.random_perturbations, 0u);
  // Without the cache some count saturated and the stored counts ran off from the true ones.
  EXPECT_EQ(narrow.true_count != narrow.really_true, !test.cache_possible);
  {
    SCOPED_TRACE("64-bit against 32-bit");
    expect_same(narrow, wide);
  }
  {
    SCOPED_TRACE("64-bit counting against 32-bit");
    expect_same(narrow, wide_counted);
  }
  if (test.cache_possible) {
    SCOPED_TRACE("32-bit counting against 32-bit cached");
    expect_same(narrow, run_variant<std::uint32_t>(clauses, n, assignment, false, fuel));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, SparseVariants,
    ::testing::Values(
        WidthCase{"core_density_two", sparse_core,
                  [](std::uint64_t v) { return static_cast<std::uint8_t>(v % 3 == 0); }, true,
                  true},
        WidthCase{"generated_density_four", generated_density_four,
                  [](std::uint64_t v) { return static_cast<std::uint8_t>(v % 2); }, true, false},
        WidthCase{"saturating_long_clauses", with_saturating_clauses,
                  [](std::uint64_t v) { return static_cast<std::uint8_t>(v % 10 != 0); }, false,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zun::testing
