// A sparse search state built from literal lists and a chosen assignment, for the search tests.
#pragma once

#include "satisfiability/vorant/sparse/start.hpp"
#include "working_clauses_fixture.hpp"

namespace zun::testing {

using SmallState = vorant::SparseState<std::uint32_t>;

// How a test state treats the break-count cache.
enum class Cache {
  built,          // built where the layout allows one, for tests of flips and choices
  left_to_search, // as the start leaves it: run_sparse_search builds it
  off,            // never: the search counts over the lists
};

// clauses over variables 1..n (each of at least two literals), assignment[v] for variable v + 1;
// the search arrays are zeroed.
inline SmallState sparse_state_of(const ClauseList& clauses, std::uint64_t n,
                                  std::vector<std::uint8_t> assignment, std::uint64_t seed = 0,
                                  Cache cache = Cache::built) {
  SmallState s;
  s.num_variables = n;
  s.fixed_true.assign(n, 0);
  s.fixed_false.assign(n, 0);
  s.random = vorant::RandomSource::from_seed64(seed);
  vorant::lay_out_formula(s, working_clauses_of(clauses, n));
  s.cached_breaks = s.cached_breaks && cache != Cache::off;
  s.assignment = std::move(assignment);
  vorant::count_true_literals(s);
  s.flip_count.assign(n, 0);
  s.age.assign(n, 0);
  if (s.cached_breaks && cache == Cache::built)
    vorant::init_break_cache(s);
  return s;
}

} // namespace zun::testing
