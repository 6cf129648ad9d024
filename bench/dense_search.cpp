// Flip rate of the dense search on random 3-literal formulas at 4260 clauses per thousand
// variables, beside the sparse path's rate on the same formulas in the same run, and the dense
// path's heap per clause.
//
//   build/release/bench/dense_search_bench
//
// BM_dense_search times the search alone (set-up paused), on the host's clauses in place or on
// the working copy in slots (the second argument, 0 or 1); BM_dense_path and BM_sparse_path time
// the whole path call (copy, cleaning, propagation, set-up, search), each with a fixed budget
// ("max_fuel_high" / "max_fuel_low" 3e8) so the step count is the same in every repetition.
// Counters: flips_per_s = search steps per second of timed work; peak_bytes_per_clause = the
// high-water mark of this program's heap (usable bytes) during one path call, the challenge
// itself excluded, divided by the clause count; search_bytes_per_clause = what the search works
// on (flat clauses, occurrence lists, counts, unsatisfied list, flags, assignment) per clause.
//
// Measured on the shared build VM (AMD EPYC, 32 MiB L3; load 9 to 21 from other builds, so
// single figures vary by up to 30%; ratios are from runs taken alternately on one pinned core):
//   search alone    10^4: 6.1 M flips/s     10^5: 2.5-2.9 M/s     10^6: 1.0-1.17 M/s
//   dense path      10^4: 6.1 M/s           10^5: 2.7-2.9 M/s     10^6: 0.71-0.76 M/s
//   sparse path     10^4: 4.7-4.8 M/s       10^5: 1.5-1.9 M/s     10^6: 0.49-0.51 M/s
//   heap            peak 46.3 bytes per clause on both paths (set by the shared copy, cleaning
//                   and propagation); the dense search itself holds 31.6 bytes per clause on the
//                   slots, 20.2 on the host's clauses in place.
// Against the first exact version (clauses as variable indices behind offsets, the free check
// counting through break_count, no prefetch) the search runs 1.2-1.3x as fast at 10^4,
// 1.1-1.6x at 10^5 and 1.3-1.6x at 10^6.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "challenges/satisfiability/challenge.hpp"
#include "satisfiability/vorant/dense/parameters.hpp"
#include "satisfiability/vorant/dense/search.hpp"
#include "satisfiability/vorant/dense/start.hpp"
#include "satisfiability/vorant/in_place_clauses.hpp"
#include "satisfiability/vorant/mod.hpp"

#include "heap_counters.hpp"

namespace {

using zun::satisfiability::Challenge;
using zun::satisfiability::ChallengeViewStorage;
using zun::satisfiability::Difficulty;
using zun::satisfiability::Solution;
namespace vorant = zun::vorant;

constexpr std::uint32_t per_thousand = 4260;
constexpr double fuel = 3e8; // both paths: a few million flips at every size

// One generated formula per size, kept for the whole run.
const Challenge& instance(std::uint64_t n) {
  static std::map<std::uint64_t, std::unique_ptr<Challenge>> cache;
  auto& slot = cache[n];
  if (!slot)
    slot = std::make_unique<Challenge>(
        Challenge::generate_instance(zun::satisfiability::Seed{}, Difficulty{n, per_thousand}));
  return *slot;
}

vorant::MaybeError ignore_save(const Solution&) {
  return std::nullopt;
}

vorant::OptionalHyperparameters budget(const char* key) {
  vorant::HyperparameterMap map;
  map[key] = fuel;
  return map;
}

// Which form of the clauses the search reads: the host's in place (what solve_dense does with
// these formulas), or the working copy in fixed-width slots.
enum class Form { in_place, copied };

vorant::DenseState<std::uint32_t> start(const ChallengeViewStorage& storage, Form form) {
  const auto random = vorant::RandomSource::from_seed64(0);
  const std::uint64_t n = storage.view.num_variables;
  if (form == Form::in_place) {
    if (const auto clauses = vorant::in_place_layout_of(storage.view))
      return vorant::build_in_place_dense_state(*clauses, random, n);
  }
  return vorant::build_dense_state<std::uint32_t>(vorant::simplify_formula(storage.view), random,
                                                  n);
}

// The search alone under the fixed budget, or with the flip limit max_flips when it is not 0.
void time_dense_search(benchmark::State& bench, std::uint64_t max_flips, Form form) {
  const auto n = static_cast<std::uint64_t>(bench.range(0));
  const ChallengeViewStorage storage(instance(n));
  auto save = ignore_save;
  const vorant::OptionalHyperparameters hyperparameters = budget("max_fuel_high");
  std::uint64_t steps = 0;
  std::uint64_t unsat_entries = 0;
  std::int64_t search_bytes = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    const std::int64_t base = heap.usable_live;
    auto state = start(storage, form);
    vorant::DenseParameters parameters =
        vorant::dense_parameters(n, state.statistics, vorant::dense_fuel_budget(hyperparameters));
    if (max_flips != 0)
      parameters.max_flips = max_flips;
    search_bytes = heap.usable_live - base; // what the search works on, its age counters aside
    bench.ResumeTiming();
    vorant::RunReport report;
    vorant::run_dense_search(state, parameters, save, &report);
    steps += report.steps;
    unsat_entries = state.unsat_clauses.size();
    benchmark::DoNotOptimize(state.assignment.data());
  }
  bench.counters["flips_per_s"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  bench.counters["unsat_entries_at_end"] = static_cast<double>(unsat_entries);
  bench.counters["search_bytes_per_clause"] =
      static_cast<double>(search_bytes) / static_cast<double>(instance(n).clauses.size());
}

Form form_argument(const benchmark::State& bench, int at) {
  return bench.range(at) == 0 ? Form::in_place : Form::copied;
}

// The second argument is the form of the clauses: 0 the host's in place, 1 the working copy.
void BM_dense_search(benchmark::State& bench) {
  time_dense_search(bench, 0, form_argument(bench, 1));
}

// A fixed number of steps (the second argument), for cache simulation of the search: the
// difference between two step counts leaves the start out (see bench/README.md). The third
// argument is the form of the clauses, as for BM_dense_search.
void BM_dense_steps(benchmark::State& bench) {
  time_dense_search(bench, static_cast<std::uint64_t>(bench.range(1)), form_argument(bench, 2));
}

// The whole path call; peak heap measured on the first call.
void run_path(benchmark::State& bench, bool dense) {
  const auto n = static_cast<std::uint64_t>(bench.range(0));
  const Challenge& challenge = instance(n);
  const ChallengeViewStorage storage(challenge);
  auto save = ignore_save;
  const vorant::OptionalHyperparameters hyperparameters =
      budget(dense ? "max_fuel_high" : "max_fuel_low");
  std::uint64_t steps = 0;
  std::int64_t peak = -1;
  for (auto _ : bench) {
    vorant::RunReport report;
    const std::int64_t base = heap.usable_live;
    heap.usable_peak = heap.usable_live;
    if (dense)
      vorant::solve_dense(storage.view, save, hyperparameters, &report);
    else
      vorant::solve_sparse(storage.view, save, hyperparameters, &report);
    if (peak < 0)
      peak = heap.usable_peak - base;
    steps += report.steps;
  }
  bench.counters["flips_per_s"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  bench.counters["peak_bytes_per_clause"] =
      static_cast<double>(peak) / static_cast<double>(challenge.clauses.size());
}

void BM_dense_path(benchmark::State& bench) {
  run_path(bench, true);
}
void BM_sparse_path(benchmark::State& bench) {
  run_path(bench, false);
}

} // namespace

BENCHMARK(BM_dense_search)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dense_steps)
    ->ArgsProduct({{100000, 1000000}, {200000, 600000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_dense_path)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sparse_path)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
