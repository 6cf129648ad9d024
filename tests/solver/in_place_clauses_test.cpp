// Both paths reading the host's clauses in place: which layouts qualify, and that a run on them
// is the run on a copy, save for save and step for step.
#include <gtest/gtest.h>

#include <random>

#include "fixtures.hpp"
#include "satisfiability/vorant/in_place_clauses.hpp"

namespace zun::testing {
namespace {

using satisfiability::ClauseView;
using satisfiability::Literal;

// A challenge's clauses as one contiguous array, or scattered with a gap after every clause.
struct ClauseStorage {
  std::vector<Literal> contiguous;
  std::vector<std::vector<Literal>> scattered;
  std::vector<ClauseView> views;

  ClauseStorage(const std::vector<std::vector<Literal>>& clauses, bool packed) {
    if (packed) {
      for (const auto& clause : clauses)
        contiguous.insert(contiguous.end(), clause.begin(), clause.end());
      std::size_t at = 0;
      for (const auto& clause : clauses) {
        views.push_back({contiguous.data() + at, clause.size()});
        at += clause.size();
      }
    } else {
      for (const auto& clause : clauses) {
        scattered.push_back(clause);
        scattered.back().push_back(clause.empty() ? 1 : clause[0]); // never adjacent to the next
      }
      for (std::size_t c = 0; c < clauses.size(); ++c)
        views.push_back({scattered[c].data(), clauses[c].size()});
    }
  }
  satisfiability::ChallengeView view(std::uint64_t n, const Seed& seed) const {
    return {seed, n, views};
  }
};

std::vector<std::vector<Literal>> clauses_of(const Challenge& challenge) {
  std::vector<std::vector<Literal>> out;
  for (const auto clause : challenge.clauses)
    out.emplace_back(clause.begin(), clause.end());
  return out;
}

// Uniform random k-SAT without a repeated variable in a clause.
std::vector<std::vector<Literal>> random_k_sat(std::uint64_t n, std::uint64_t m, unsigned k,
                                               unsigned seed) {
  std::mt19937_64 draw(seed);
  std::vector<std::vector<Literal>> clauses(m);
  for (auto& clause : clauses) {
    while (clause.size() < k) {
      const auto v = static_cast<Literal>(draw() % n + 1);
      if (std::none_of(clause.begin(), clause.end(), [v](Literal l) { return l == v || l == -v; }))
        clause.push_back(draw() % 2 ? v : -v);
    }
  }
  return clauses;
}

struct InPlaceCase {
  const char* name;
  std::vector<std::vector<Literal>> clauses;
  bool packed;
  std::uint32_t width; // 0: not read in place
  std::uint64_t count; // clauses after cleaning
  std::vector<vorant::ExceptionClause> exceptions;
};

TEST(InPlaceLayout, OnlyClausesSimplificationKeepsInOneContiguousWidth) {
  // Cleaning runs from the last clause to the first: a repetition is replaced by the clause's
  // last literal, a tautology by the last clause of the list.
  const std::vector<InPlaceCase> cases = {
      {"three literals, packed", {{1, -2, 3}, {-1, 2, 4}}, true, 3, 2, {}},
      {"two literals, packed", {{1, -2}, {-1, 2}}, true, 2, 2, {}},
      {"four literals, packed", {{1, -2, 3, 4}, {-1, 2, -3, -4}}, true, 4, 2, {}},
      {"scattered", {{1, -2, 3}, {-1, 2, 4}}, false, 0, 0, {}},
      {"mixed widths", {{1, -2, 3}, {-1, 2}}, true, 0, 0, {}},
      {"a repeated literal", {{-1, -1, 4, 5}, {1, -2, 3, 4}}, true, 4, 2, {{0, {-1, 5, 4}}}},
      {"a tautology moves the last clause",
       {{2, 4, -2}, {1, -2, 3}, {-1, 3, -3}, {5, 1, -4}},
       true,
       3,
       2,
       {{0, {5, 1, -4}}}},
      {"a moved clause keeps its cleaning",
       {{2, 4, -2}, {1, -2, 3}, {-1, 3, 3}},
       true,
       3,
       2,
       {{0, {-1, 3}}}},
      {"the last clause a tautology", {{1, -2, 3}, {2, 4, -2}}, true, 3, 1, {}},
      {"only tautologies", {{1, -1}, {2, -2}}, true, 0, 0, {}},
      {"a repetition leaves a unit", {{1, 1}, {-1, 2}}, true, 0, 0, {}},
      {"unit clauses", {{1}, {-2}}, true, 0, 0, {}},
      {"five literals", {{1, 2, 3, 4, 5}}, true, 0, 0, {}},
      {"no clause", {}, true, 0, 0, {}},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ClauseStorage storage(c.clauses, c.packed);
    const auto layout = vorant::in_place_layout_of(storage.view(5, counting_seed()));
    ASSERT_EQ(layout.has_value(), c.width != 0);
    if (layout) {
      EXPECT_EQ(layout->width, c.width);
      EXPECT_EQ(layout->count, c.count);
      EXPECT_EQ(layout->literals, storage.contiguous.data());
      ASSERT_EQ(layout->exceptions.size(), c.exceptions.size());
      std::uint64_t num_literals = c.count * c.width;
      for (std::size_t k = 0; k < c.exceptions.size(); ++k) {
        EXPECT_EQ(layout->exceptions[k].position, c.exceptions[k].position);
        EXPECT_EQ(layout->exceptions[k].literals, c.exceptions[k].literals);
        num_literals -= c.width - c.exceptions[k].literals.size();
      }
      EXPECT_EQ(layout->num_literals, num_literals);
    }
  }
}

// The rotation of a clause read in place against rotate_clause on a copy of its codes, over a run
// of words: the same codes in the same order after every step, for every width and for a clause
// kept aside (shorter than the rest).
TEST(InPlaceClauses, RotationMatchesTheRotationOfACopy) {
  const std::vector<std::vector<std::vector<Literal>>> formulas = {
      {{1, -2}, {3, 4}},
      {{1, -2, 3}, {-4, 5, -1}},
      {{1, -2, 3, -4}, {5, -1, 2, 4}},
      {{1, -2, 1}, {-4, 5, -1}}, // the first clause kept aside, two literals after cleaning
  };
  std::mt19937_64 draw(7);
  for (const auto& clauses : formulas) {
    SCOPED_TRACE(::testing::PrintToString(clauses));
    const ClauseStorage storage(clauses, true);
    const auto layout = vorant::in_place_layout_of(storage.view(5, counting_seed()));
    ASSERT_TRUE(layout.has_value());
    vorant::InPlaceClauses in_place = vorant::place_clauses(*layout);
    std::vector<std::vector<vorant::LiteralCode>> copies;
    vorant::for_each_clause_in_place(in_place, [&copies](std::uint64_t, auto codes) {
      copies.emplace_back(codes.begin(), codes.end());
    });
    ASSERT_EQ(copies.size(), clauses.size());
    for (int step = 0; step < 200; ++step) {
      const std::size_t c = draw() % clauses.size();
      const std::uint64_t r = draw();
      vorant::ClauseBuffer buffer;
      const std::span<vorant::LiteralCode> rotated = vorant::with_in_place_width(
          in_place.width, [&](auto width) { return in_place.rotate<width>(c, r, buffer); });
      vorant::rotate_clause(copies[c], r);
      ASSERT_EQ(std::vector(rotated.begin(), rotated.end()), copies[c]) << "step " << step;
      vorant::ClauseBuffer reread;
      const auto read = in_place.read(c, reread);
      ASSERT_EQ(std::vector(read.begin(), read.end()), copies[c]) << "step " << step;
    }
  }
}

struct PathRun {
  std::vector<std::vector<std::uint8_t>> saves;
  vorant::RunReport report;
};

// One of the two paths, under the fuel budget its key sets.
struct Path {
  decltype(&vorant::solve_sparse) solve;
  const char* budget_key;
};
constexpr Path sparse_path{&vorant::solve_sparse, "max_fuel"};
constexpr Path dense_path{&vorant::solve_dense, "max_fuel_high"};

PathRun run_path(const Path& path, const satisfiability::ChallengeView& view, double max_fuel) {
  RecordingSave recorder;
  PathRun run;
  const vorant::HyperparameterMap hyperparameters{{path.budget_key, max_fuel}};
  EXPECT_FALSE(path.solve(view, recorder, hyperparameters, &run.report));
  run.saves = recorder.saves;
  return run;
}

struct SameRunCase {
  std::string name;
  std::uint64_t n;
  std::vector<std::vector<Literal>> clauses;
  double max_fuel;
};

// Each case's clauses run on the path from contiguous storage (read in place) and from scattered
// storage (copied): the same saves, end, steps, flip limit and perturbations. Returns the runs in
// place, for what the cases must have reached; fails when no case has a clause that cleaning
// changes.
std::vector<vorant::RunReport>
expect_same_runs(const Path& path, const std::vector<SameRunCase>& cases, const Seed& seed) {
  std::vector<vorant::RunReport> reports;
  bool exceptions = false;
  for (const SameRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ClauseStorage packed(c.clauses, true);
    const ClauseStorage scattered(c.clauses, false);
    const auto layout = vorant::in_place_layout_of(packed.view(c.n, seed));
    EXPECT_TRUE(layout.has_value());
    exceptions |= layout && !layout->exceptions.empty();
    const PathRun in_place = run_path(path, packed.view(c.n, seed), c.max_fuel);
    const PathRun copied = run_path(path, scattered.view(c.n, seed), c.max_fuel);
    EXPECT_GT(in_place.report.steps, 0u);
    EXPECT_EQ(in_place.saves, copied.saves);
    EXPECT_EQ(in_place.report.ended, copied.report.ended);
    EXPECT_EQ(in_place.report.steps, copied.report.steps);
    EXPECT_EQ(in_place.report.max_flips, copied.report.max_flips);
    EXPECT_EQ(in_place.report.random_perturbations, copied.report.random_perturbations);
    EXPECT_EQ(in_place.report.hot_perturbations, copied.report.hot_perturbations);
    reports.push_back(in_place.report);
  }
  EXPECT_TRUE(exceptions) << "no case has a clause that cleaning changes";
  return reports;
}

// Generated 3-SAT instances of n variables at the density, seeds 0 to count - 1.
std::vector<SameRunCase> generated_cases(unsigned count, std::uint64_t n,
                                         std::uint32_t per_thousand, double max_fuel) {
  std::vector<SameRunCase> cases;
  Seed seed = counting_seed();
  for (std::uint8_t i = 0; i < count; ++i) {
    seed[0] = i;
    cases.push_back({"generated 3-SAT " + std::to_string(n) + " x " + std::to_string(per_thousand) +
                         ", seed " + std::to_string(i),
                     n, clauses_of(Challenge::generate_instance(seed, {n, per_thousand})),
                     max_fuel});
  }
  return cases;
}

TEST(InPlaceSparseRun, EqualsTheRunOnACopy) {
  std::vector<SameRunCase> cases = generated_cases(4, 400, 4200, 4e7);
  cases.push_back(generated_cases(1, 3000, 4180, 2e8)[0]);
  cases.push_back({"2-SAT 300 x 600", 300, random_k_sat(300, 600, 2, 1), 2e7});
  cases.push_back({"4-SAT 300 x 2900", 300, random_k_sat(300, 2900, 4, 2), 4e7});
  bool hot = false;
  bool random = false;
  for (const vorant::RunReport& report : expect_same_runs(sparse_path, cases, counting_seed())) {
    hot |= report.hot_perturbations > 0;
    random |= report.random_perturbations > 0;
  }
  EXPECT_TRUE(hot && random) << "the cases do not reach both kinds of perturbation";
}

// The dense path reads the host's clauses in place too (its rotation turns order bytes): the same
// runs as from the working copy in fixed-width slots, the clauses cleaning changes included.
TEST(InPlaceDenseRun, EqualsTheRunOnACopy) {
  std::vector<SameRunCase> cases = generated_cases(3, 400, 4300, 3e7);
  cases.push_back(generated_cases(1, 3000, 4260, 1e8)[0]);
  cases.push_back({"2-SAT 300 x 250", 300, random_k_sat(300, 250, 2, 4), 2e7});
  cases.push_back({"4-SAT 300 x 2700", 300, random_k_sat(300, 2700, 4, 3), 3e7});
  expect_same_runs(dense_path, cases, counting_seed());
}

} // namespace
} // namespace zun::testing
