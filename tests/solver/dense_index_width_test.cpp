// The index width and the clause layout (fixed-width slots or offsets) are implementation
// details: every variant must give the same set-up and the same search, step for step.
#include <algorithm>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "satisfiability/vorant/dense/search.hpp"
#include "satisfiability/vorant/dense/start.hpp"
#include "working_clauses_fixture.hpp"

namespace zun::testing {
namespace {

template <class Index> struct WidthRun {
  vorant::DenseState<Index> state;
  vorant::RunReport end;
  RecordingSave save;
  std::uint64_t next_word = 0;
  std::vector<std::uint8_t> first_true_count; // as the set-up left them
};

template <class Index>
WidthRun<Index> run_width(const Challenge& challenge, double fuel,
                          std::uint64_t widest_slot = vorant::dense_widest_slot) {
  const std::uint64_t n = challenge.num_variables;
  WidthRun<Index> out;
  const satisfiability::ChallengeViewStorage storage(challenge);
  vorant::SimplifiedFormula formula = vorant::simplify_formula(storage.view);
  EXPECT_EQ(formula.outcome, vorant::PropagationOutcome::Simplified);
  out.state = vorant::build_dense_state<Index>(
      std::move(formula), vorant::RandomSource::from_seed64(11), n, widest_slot);
  out.first_true_count = out.state.true_count;
  const vorant::DenseParameters parameters =
      vorant::dense_parameters(n, out.state.statistics, fuel);
  EXPECT_FALSE(vorant::run_dense_search(out.state, parameters, out.save, &out.end));
  out.next_word = out.state.random.next_word();
  return out;
}

template <class A, class B>
void expect_same_run(const WidthRun<A>& narrow, const WidthRun<B>& wide) {
  EXPECT_GT(narrow.end.steps, 1000u);
  EXPECT_EQ(narrow.end.steps, wide.end.steps);
  EXPECT_EQ(narrow.end.ended, wide.end.ended);
  EXPECT_EQ(narrow.state.assignment, wide.state.assignment);
  EXPECT_EQ(narrow.state.true_count, wide.state.true_count);
  for (std::uint64_t c = 0; c < narrow.state.num_clauses(); ++c) {
    const auto a = narrow.state.clause(c);
    const auto b = wide.state.clause(c);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "clause " << c;
  }
  EXPECT_EQ(
      std::vector<std::uint64_t>(narrow.state.unsat_clauses.begin(),
                                 narrow.state.unsat_clauses.end()),
      std::vector<std::uint64_t>(wide.state.unsat_clauses.begin(), wide.state.unsat_clauses.end()));
  EXPECT_EQ(narrow.save.saves, wide.save.saves);
  EXPECT_EQ(narrow.next_word, wide.next_word);
}

TEST(DenseLayout, ThirtyTwoAndSixtyFourBitAgree) {
  const Challenge challenge =
      Challenge::generate_instance(counting_seed(), satisfiability::Difficulty{400, 4300});
  expect_same_run(run_width<std::uint32_t>(challenge, 2e7),
                  run_width<std::uint64_t>(challenge, 2e7));
}

// A 2-literal and a 5-literal clause beside the 3-literal ones: slots of width 5 against offsets.
TEST(DenseLayout, SlotsAndOffsetsAgree) {
  Challenge challenge =
      Challenge::generate_instance(tail_ff_seed(), satisfiability::Difficulty{300, 4300});
  challenge.clauses.push_back({4, -9});
  challenge.clauses.push_back({1, 2, 3, -5, 6});
  const auto slots = run_width<std::uint32_t>(challenge, 2e7, 5);
  const auto offsets = run_width<std::uint32_t>(challenge, 2e7, 0);
  EXPECT_EQ(slots.state.slot_width, 5u);
  EXPECT_EQ(offsets.state.slot_width, 0u);
  expect_same_run(slots, offsets);
}

// Clauses of 600 literals beside an unsatisfiable core. Variables 201 to 600 occur once in each
// polarity, so the first assignment makes nearly all of them false: the negative clause starts
// with more than 255 true literals, and its saturated count runs off from the true number (it can
// fall to 0 and list the clause while literals of it are still true, until the floor at 0 brings
// it back in line).
TEST(DenseLayout, ThirtyTwoAndSixtyFourBitAgreeWithSaturatedCounts) {
  Challenge challenge = load_reference_instance("core3_n200_cpt2000.cnf", zero_seed());
  challenge.num_variables = 600;
  std::vector<satisfiability::Literal> all(600);
  for (std::size_t v = 0; v < all.size(); ++v)
    all[v] = static_cast<satisfiability::Literal>(v + 1);
  challenge.clauses.push_back(all);
  for (auto& lit : all)
    lit = -lit;
  challenge.clauses.push_back(all);
  const auto narrow = run_width<std::uint32_t>(challenge, 2e7);
  EXPECT_EQ(narrow.state.slot_width, 0u);
  // Cleaning may have moved the long clauses; the negative one is the 600-literal clause of
  // negative literals.
  std::uint64_t negative = 0;
  while (negative < narrow.state.num_clauses() &&
         !(narrow.state.clause(negative).size() == 600 &&
           vorant::code_negative(narrow.state.clause(negative)[0])))
    ++negative;
  ASSERT_LT(negative, narrow.state.num_clauses());
  EXPECT_EQ(narrow.first_true_count[negative], 255);
  expect_same_run(narrow, run_width<std::uint64_t>(challenge, 2e7));
}

} // namespace
} // namespace zun::testing
