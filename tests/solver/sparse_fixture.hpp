// A sparse search state built from literal lists and a chosen assignment, for the search tests.
#pragma once

#include "satisfiability/vorant/sparse_start.hpp"
#include "working_clauses_fixture.hpp"

namespace zun::testing {

using SmallState = vorant::SparseState<std::uint32_t>;

// clauses over variables 1..n (each of at least two literals), assignment[v] for variable v + 1;
// the search arrays are zeroed and the break cache is built where the state can keep one.
inline SmallState sparse_state_of(const ClauseList& clauses, std::uint64_t n,
                                  std::vector<std::uint8_t> assignment, std::uint64_t seed = 0,
                                  bool cache = true) {
  SmallState s;
  s.num_variables = n;
  s.fixed_true.assign(n, 0);
  s.fixed_false.assign(n, 0);
  s.random = vorant::RandomSource::from_seed64(seed);
  vorant::lay_out_formula(s, working_clauses_of(clauses, n));
  s.cached_breaks = s.cached_breaks && cache;
  s.assignment = std::move(assignment);
  vorant::count_true_literals(s);
  s.flip_count.assign(n, 0);
  s.age.assign(n, 0);
  if (s.cached_breaks)
    vorant::init_break_cache(s);
  return s;
}

} // namespace zun::testing
