// The sparse search's flip rate and the sparse path's heap peak, on generated instances.
//
//   build/release/bench/sparse_search_bench
//
// BM_sparse_flips times run_sparse_search alone (the start is rebuilt outside the timing) under
// a fixed "max_fuel_low", so every repetition makes the same flips; flips_per_second counts
// search steps (BM_sparse_requests_ahead the same with the search's requests ahead off and on).
// BM_sparse_heap runs the whole path once and reports the peak of the heap it held
// above what the challenge itself holds, per working clause. BM_time_to_solution solves one
// 10^4-variable instance at 4200 per thousand per seed with the default budget. BM_chain runs the
// chain x_i or not x_(i+1) (hot perturbations all the way) to its end with the default budget,
// BM_chain_peer as many steps of uniform random 3-SAT at 4200 per thousand of the same size.
//
//   taskset -c 4 build/release/bench/sparse_search_bench --benchmark_filter=BM_chain
//
// Chain against peer, seconds (steps 2.18M, 25.0M, 91.8M, 89.3M at 10^4, 3x10^4, 5x10^4, 10^5;
// 5x10^4 gives up, the others solve), each pair from one run:
//   hot flip clearing every score, scanning every variable, sorting every candidate:
//     0.20 / 0.33, 13.3 / 5.6, 96.9 / 21.8, 209.6 / 46.8 (4.5x the peer at 10^5)
//   scores cleared where they were set, candidates from the sampled clauses, the drawn rank
//   selected (nth_element) instead of sorted: 0.093 / 0.25, 1.08 / 3.9, 4.03 / 13.2, 4.16 / 23.3
//   (0.18x the peer at 10^5; about 45 ns a step at every size, so linear in the steps).
//
// Measured on the shared 15-core build VM (AMD EPYC, 512 KiB L2 per core, 32 MiB L3; other
// builds running, so figures move by about 10%), "max_fuel_low" 5e8:
//   flips/s at 4150 / 4200 per thousand: 10^4 variables 7.7M / 7.5M, 10^5 2.2M / 2.6M,
//   10^6 0.63M / 0.59M. The first version (byte counts, XOR and membership in separate arrays,
//   branching on each clause's count) ran 5.1M / 5.0M, 1.9M / 2.2M, 0.61M / 0.60M: packing the
//   three into one word per clause and updating break counts without branches took most of it.
//   Heap peak 46.4 bytes per clause at 10^5 and 10^6 variables (the working copy of the clauses
//   and the flat layout side by side while it is built); the challenge's own storage excluded.
//   Time to solution over seeds 0..19: 72.6 s in all (16 solved, 4 ran out of their 64.3M
//   flips), median 2.1 s; the first version took 108.3 s, median 3.5 s, for the same steps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "challenges/satisfiability/challenge.hpp"
#include "satisfiability/vorant/sparse/search.hpp"
#include "satisfiability/vorant/sparse/start.hpp"

#include "heap_counters.hpp"

namespace {

using namespace zun;
using namespace zun::vorant;

constexpr double bench_fuel = 5e8; // the fixed "max_fuel_low" of the flip-rate runs

satisfiability::Challenge instance(std::uint64_t n, std::uint32_t per_thousand, std::uint8_t seed) {
  satisfiability::Seed s{};
  s[0] = seed;
  s[1] = 0x5a;
  return satisfiability::Challenge::generate_instance(s, {n, per_thousand});
}

// The sparse path up to its search, as solve_sparse runs it.
struct Prepared {
  SparseState<std::uint32_t> state;
  SparseParameters parameters;
};

// Which form of the clauses the search reads: the host's in place where they allow it (what
// solve_sparse does), or the working copy.
enum class Form { in_place, copied };

Prepared prepare(const ChallengeView& view, double fuel, Form form) {
  const RandomSource random = RandomSource::from_seed64(challenge_seed64(view.seed));
  if (form == Form::in_place) {
    if (auto state = in_place_sparse_state(view, random)) {
      Prepared p{std::move(*state), {}};
      p.parameters = sparse_parameters(view.num_variables, p.state.statistics, fuel);
      return p;
    }
  }
  SimplifiedFormula formula = simplify_formula(view);
  if (formula.outcome != PropagationOutcome::Simplified)
    throw std::runtime_error("the bench instance did not simplify to a search");
  Prepared p{build_sparse_state<std::uint32_t>(std::move(formula), random, view.num_variables), {}};
  p.parameters = sparse_parameters(view.num_variables, p.state.statistics, fuel);
  return p;
}

MaybeError ignore_save(const Solution&) {
  return std::nullopt;
}

// Times run_sparse_search alone on the challenge, the start rebuilt outside the timing, under
// the fuel budget, ended after step_limit steps when it is not 0. The limit leaves the budget's
// flip limit in place: set as the flip limit, it would move the early stop (which gives up from
// half of max_flips on) into the steps to be timed. Counts the steps of every repetition;
// returns the last report.
RunReport time_search(benchmark::State& bench, const satisfiability::Challenge& challenge,
                      double fuel, std::uint64_t step_limit = 0, Form form = Form::in_place,
                      bool requests_ahead = true) {
  const satisfiability::ChallengeViewStorage storage(challenge);
  auto save = ignore_save;
  std::uint64_t steps = 0;
  RunReport report;
  for (auto _ : bench) {
    bench.PauseTiming();
    Prepared p = prepare(storage.view, fuel, form);
    if (step_limit != 0)
      p.parameters.step_limit = step_limit;
    p.parameters.requests_ahead = requests_ahead;
    bench.ResumeTiming();
    benchmark::DoNotOptimize(run_sparse_search(p.state, p.parameters, save, &report));
    bench.PauseTiming();
    steps += report.steps;
    p = Prepared{};
    bench.ResumeTiming();
  }
  bench.counters["flips_per_second"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  bench.counters["steps"] = static_cast<double>(report.steps);
  bench.counters["solved"] = report.ended == RunEnd::Solved;
  return report;
}

void BM_sparse_flips(benchmark::State& bench) {
  const auto n = static_cast<std::uint64_t>(bench.range(0));
  const auto per_thousand = static_cast<std::uint32_t>(bench.range(1));
  time_search(bench, instance(n, per_thousand, 1), bench_fuel);
}
BENCHMARK(BM_sparse_flips)
    ->ArgsProduct({{10000, 100000, 1000000}, {4150, 4200}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// BM_sparse_flips with the search's requests ahead off (third argument 0) or on (1, as the search
// runs): what they gain from a formula that fits a core's L2 to one that fits no cache. At 4150
// per thousand the flip requests the losses' words too, at 4200 (three candidates drawn) not.
void BM_sparse_requests_ahead(benchmark::State& bench) {
  const auto n = static_cast<std::uint64_t>(bench.range(0));
  const auto per_thousand = static_cast<std::uint32_t>(bench.range(1));
  time_search(bench, instance(n, per_thousand, 1), bench_fuel, 0, Form::in_place,
              bench.range(2) != 0);
}
BENCHMARK(BM_sparse_requests_ahead)
    ->ArgsProduct({{10000, 30000, 100000, 1000000}, {4150, 4200}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A fixed number of steps (the second argument), for cache simulation of the search: the
// difference between two step counts leaves the start out (see bench/README.md). The third
// argument is the form of the clauses: 0 the host's in place, 1 the working copy.
// Every repetition must run all of them (not solve, not give up, not reach the budget's limit
// first), else the per-step figures would divide by the wrong count.
void BM_sparse_steps(benchmark::State& bench) {
  const auto steps = static_cast<std::uint64_t>(bench.range(1));
  const RunReport report =
      time_search(bench, instance(static_cast<std::uint64_t>(bench.range(0)), 4200, 1), bench_fuel,
                  steps, bench.range(2) == 0 ? Form::in_place : Form::copied);
  if (report.steps != steps)
    bench.SkipWithError(
        ("ran " + std::to_string(report.steps) + " steps, not " + std::to_string(steps)).c_str());
}
BENCHMARK(BM_sparse_steps)
    ->ArgsProduct({{10000, 100000, 1000000}, {200000, 600000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The chain x_i or not x_(i+1), i = 1 .. n - 1: satisfied by all-false, density below 1, so the
// search perturbs with hot flips (stagnation limit 3) until it finds the all-false corner or
// gives up.
satisfiability::Challenge chain(std::uint64_t n) {
  satisfiability::Challenge challenge;
  challenge.num_variables = n;
  for (std::uint64_t i = 1; i < n; ++i)
    challenge.clauses.push_back(
        {static_cast<satisfiability::Literal>(i), -static_cast<satisfiability::Literal>(i + 1)});
  return challenge;
}

void chain_sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t n : {10000, 30000, 50000, 100000})
    b->Arg(n);
  b->Unit(benchmark::kMillisecond)->Iterations(1);
}

std::map<std::uint64_t, std::uint64_t>& chain_steps() {
  static std::map<std::uint64_t, std::uint64_t> steps; // by n, for BM_chain_peer
  return steps;
}

// The chain's search with the default budget, to its end.
void BM_chain(benchmark::State& bench) {
  const auto n = static_cast<std::uint64_t>(bench.range(0));
  const RunReport report = time_search(bench, chain(n), sparse_default_fuel_budget);
  chain_steps()[n] = report.steps;
  bench.counters["hot_perturbations"] = static_cast<double>(report.hot_perturbations);
}
BENCHMARK(BM_chain)->Apply(chain_sizes);

// As many steps on uniform random 3-SAT of the same size (4200 per thousand): the yardstick the
// chain's time is held against (a solution may end it sooner; see its steps).
void BM_chain_peer(benchmark::State& bench) {
  const auto n = static_cast<std::uint64_t>(bench.range(0));
  time_search(bench, instance(n, 4200, 1), sparse_default_fuel_budget,
              std::max<std::uint64_t>(chain_steps()[n], 1));
}
BENCHMARK(BM_chain_peer)->Apply(chain_sizes);

void BM_sparse_heap(benchmark::State& bench) {
  const auto n = static_cast<std::uint64_t>(bench.range(0));
  const satisfiability::Challenge challenge = instance(n, 4200, 1);
  const satisfiability::ChallengeViewStorage storage(challenge);
  const OptionalHyperparameters fuel = HyperparameterMap{{"max_fuel_low", 2e8}};
  auto save = ignore_save;
  std::int64_t held = 0;
  for (auto _ : bench) {
    held = heap.usable_live;
    heap.usable_peak = heap.usable_live;
    benchmark::DoNotOptimize(solve_challenge(storage.view, save, fuel));
  }
  bench.counters["peak_bytes_per_clause"] =
      static_cast<double>(heap.usable_peak - held) / static_cast<double>(challenge.clauses.size());
}
BENCHMARK(BM_sparse_heap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_time_to_solution(benchmark::State& bench) {
  const satisfiability::Challenge challenge =
      instance(10000, 4200, static_cast<std::uint8_t>(bench.range(0)));
  const satisfiability::ChallengeViewStorage storage(challenge);
  auto save = ignore_save;
  RunReport report;
  for (auto _ : bench)
    benchmark::DoNotOptimize(solve_challenge(storage.view, save, std::nullopt, &report));
  bench.counters["steps"] = static_cast<double>(report.steps);
  bench.counters["solved"] = report.ended == RunEnd::Solved;
}
BENCHMARK(BM_time_to_solution)->DenseRange(0, 19)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
