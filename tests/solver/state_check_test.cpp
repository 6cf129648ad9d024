// The recount of the search states: exact states pass, and each way a counter can drift from
// its clauses is named. In the checking build a drifted state aborts the search.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dense_fixture.hpp"
#include "satisfiability/vorant/check_state.hpp"
#include "satisfiability/vorant/dense/search.hpp"
#include "satisfiability/vorant/dense/start.hpp"
#include "satisfiability/vorant/sparse/search.hpp"
#include "sparse_fixture.hpp"

namespace zun::testing {
namespace {

using namespace vorant;

// Under all-false values, clauses 0 and 3 have no true literal.
const ClauseList small_formula = {{1, 2},   {-1, 3}, {-2, -3},   {4, 5, 6},
                                  {-4, -5}, {2, -6}, {-1, -2, 4}};
// Must cover the largest variable in small_formula. Literals count from 1 and the state's variable
// indices from 0, so literal 6 is the "variable 5" of the messages below.
constexpr std::uint64_t small_n = 6;

// One row of the sparse table: the state is built clean with the given cache setting, drift
// damages it in place, and the recount's text must then contain named.
struct SparseDrift {
  // Becomes the suffix of the generated test name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* label;
  // Decides which counter a row can damage: the rows that touch clause_word or break_count build
  // the cache, and the one that touches true_count leaves it off.
  Cache cache;
  std::function<void(SmallState&)> drift;
  const char* named; // in the difference
};

class SparseStateCheck : public ::testing::TestWithParam<SparseDrift> {};

TEST_P(SparseStateCheck, NamesTheDrift) {
  const SparseDrift& row = GetParam();
  SmallState s =
      sparse_state_of(small_formula, small_n, std::vector<std::uint8_t>(small_n, 0), 0, row.cache);
  // Confirms that the fixture honoured the row's cache setting; otherwise the drift could hit a
  // counter that this state does not use.
  ASSERT_EQ(s.cached_breaks, row.cache == Cache::built);
  // An empty text means no difference. Checking it before the damage ties any later difference to
  // the drift alone.
  ASSERT_EQ(sparse_state_difference(s), "");
  row.drift(s);
  EXPECT_NE(sparse_state_difference(s).find(row.named), std::string::npos)
      << sparse_state_difference(s);
}

// The expected numbers follow from the all-false start. Clause 1 is (-1, 3), where only -1 is
// true, so adding one to its word makes the count 2. Clause 2 is (-2, -3) with both true, so
// taking one away leaves 1. Literal 6 occurs in clauses 3 and 5, so variable 5 has a total of 2,
// and one unit at occurrence_shift makes it 3. Clause indices run from 0 to 6, so 7 is the first
// one out of range.
INSTANTIATE_TEST_SUITE_P(
    Drifts, SparseStateCheck,
    ::testing::Values(
        SparseDrift{"count_in_word", Cache::built, [](SmallState& s) { ++s.clause_word[1]; },
                    "clause 1 has 1 true literals, its count says 2"},
        SparseDrift{"count", Cache::off, [](SmallState& s) { --s.true_count[2]; },
                    "clause 2 has 2 true literals, its count says 1"},
        SparseDrift{"true_variables", Cache::built,
                    [](SmallState& s) { s.clause_word[2] ^= 1u << 8; }, "XOR of true variables"},
        SparseDrift{"length", Cache::built, [](SmallState& s) { s.clause_length[3] = 2; },
                    "clause 3 has 3 literals, its length says 2"},
        SparseDrift{"flag_dropped", Cache::built, [](SmallState& s) { s.set_listed(3, false); },
                    "clause 3 is listed but not flagged"},
        SparseDrift{"flag_alone", Cache::off, [](SmallState& s) { s.set_listed(1, true); },
                    "clause 1 is flagged but not listed"},
        SparseDrift{"unlisted", Cache::off,
                    [](SmallState& s) {
                      s.unsat_clauses.count = 1; // clause 3 dropped
                      // The flag goes too, so list and flag agree with each other and only the
                      // clause's own literals show that an entry is lacking.
                      s.set_listed(3, false);
                    },
                    "clause 3 has no true literal and is not listed"},
        SparseDrift{"listed_twice", Cache::built,
                    [](SmallState& s) { s.unsat_clauses.push_back(0); },
                    "clause 0 is listed twice"},
        SparseDrift{"beyond_the_clauses", Cache::off, [](SmallState& s) { s.unsat_clauses[1] = 7; },
                    "holds 7, beyond the 7 clauses"},
        SparseDrift{"break_count", Cache::built, [](SmallState& s) { ++s.break_count[0]; },
                    "variable 0 breaks"},
        SparseDrift{"occurrence_total", Cache::built,
                    [](SmallState& s) { s.break_count[5] += 1u << occurrence_shift; },
                    "variable 5 occurs 2 times, its cached total says 3"},
        SparseDrift{"hot_score", Cache::built,
                    [](SmallState& s) {
                      // Sized for every variable and zeroed first, so that variable 4 is the only
                      // one with a score to report.
                      s.hot_score.assign(small_n, 0);
                      s.hot_score[4] = 1;
                    },
                    "variable 4 keeps a hot score"},
        SparseDrift{"cache_unbuilt", Cache::built, [](SmallState& s) { s.break_count.clear(); },
                    "not sized"}),
    [](const auto& info) { return std::string(info.param.label); });

// The dense counterpart of SparseDrift, without a cache setting.
struct DenseDrift {
  const char* label;
  std::function<void(DenseState<std::uint32_t>&)> drift;
  const char* named;
};

class DenseStateCheck : public ::testing::TestWithParam<DenseDrift> {};

TEST_P(DenseStateCheck, NamesTheDrift) {
  auto s = dense_state_of(small_formula, small_n, std::vector<std::uint8_t>(small_n, 0));
  ASSERT_EQ(dense_state_difference(s), "");
  GetParam().drift(s);
  EXPECT_NE(dense_state_difference(s).find(GetParam().named), std::string::npos)
      << dense_state_difference(s);
}

// Clause 6 is (-1, -2, 4): two literals are true under all-false values, so the raised count reads
// 3. Replacing the list {0, 3} by {0} loses clause 3, and dropping the last count leaves six for
// seven clauses.
INSTANTIATE_TEST_SUITE_P(
    Drifts, DenseStateCheck,
    ::testing::Values(
        DenseDrift{"count", [](auto& s) { ++s.true_count[6]; },
                   "clause 6 has 2 true literals, its count says 3"},
        DenseDrift{"unlisted", [](auto& s) { s.unsat_clauses = {0}; },
                   "clause 3 has no true literal and is not listed"},
        DenseDrift{"beyond_the_clauses", [](auto& s) { s.unsat_clauses.push_back(9); },
                   "holds 9, beyond the 7 clauses"},
        DenseDrift{"counts_unsized", [](auto& s) { s.true_count.pop_back(); }, "not sized"}),
    [](const auto& info) { return std::string(info.param.label); });

// The states that read the host's clauses in place are recounted through the same clauses.
TEST(StateCheck, InPlaceStatesAreRecountedThroughTheHostsClauses) {
  const auto challenge =
      satisfiability::Challenge::generate_instance(satisfiability::Seed{3}, {200, 4300});
  // The in-place states read through this storage and the challenge behind it, so both must
  // outlive them.
  const satisfiability::ChallengeViewStorage storage(challenge);
  const auto layout = in_place_layout_of(storage.view);
  ASSERT_TRUE(layout);
  auto dense = build_in_place_dense_state(*layout, RandomSource::from_seed64(1), 200);
  // Without this the recount below could pass on a state that does not read the host's clauses.
  ASSERT_TRUE(dense.reads_in_place());
  EXPECT_EQ(dense_state_difference(dense), "");
  // The instance is generated, so the clause number is taken from the state before the erase and
  // built into the expected message.
  const std::uint32_t unsatisfied = dense.unsat_clauses.at(0);
  dense.unsat_clauses.erase(dense.unsat_clauses.begin());
  EXPECT_NE(dense_state_difference(dense).find("clause " + std::to_string(unsatisfied) +
                                               " has no true literal"),
            std::string::npos)
      << dense_state_difference(dense);

  auto sparse = in_place_sparse_state(storage.view, RandomSource::from_seed64(1));
  ASSERT_TRUE(sparse && sparse->reads_in_place());
  // Has to come before the recount and the drift below, which changes clause_word, the counter
  // that the cached rows above use.
  init_break_cache(*sparse);
  EXPECT_EQ(sparse_state_difference(*sparse), "");
  // Only the start of the message is matched, since the true count depends on the drawn
  // assignment.
  ++sparse->clause_word[0];
  EXPECT_NE(sparse_state_difference(*sparse).find("clause 0 has"), std::string::npos)
      << sparse_state_difference(*sparse);
}

// In the checking build a search that meets a drifted state stops at once and says why.
TEST(StateCheck, TheCheckingBuildAbortsASearchOnADriftedState) {
  if (!checking_build)
    GTEST_SKIP() << "the recount runs during the search in the checking build only";
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  auto save = [](const satisfiability::Solution&) { return MaybeError(); };
  // The state is built and damaged inside the statement because that runs in the child process.
  // The raised count is caught before step 0, so the search aborts ahead of its first flip and the
  // limit of 10 is not reached.
  EXPECT_DEATH(
      {
        auto s = dense_state_of(small_formula, small_n, std::vector<std::uint8_t>(small_n, 0));
        ++s.true_count[6];
        DenseParameters parameters;
        parameters.max_flips = 10;
        parameters.adapt_interval = 5;
        (void)run_dense_search(s, parameters, save, nullptr);
      },
      "vorant: checking: the search state before step 0: clause 6 has 2 true literals");
}

} // namespace
} // namespace zun::testing
