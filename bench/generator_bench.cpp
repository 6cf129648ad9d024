// Instance generator throughput against the bare xoshiro256++ draw rate, in one run, and the
// generator's peak heap use against the size of the challenge it builds.
//
//   build/release/bench/generator_bench
//
// The generator draws one word per variable (plus the rare rejected word) and one per sign, so
// BM_draw_words draws two words per literal of the same instance: the ratio of the two times is
// what building the clause records costs on top of drawing.
//
// Measured on the 15-core build VM (10^6 variables, 4200 per thousand, 12.6 million literals):
// generate 26.3 ms (480 M literals/s), draw 19.2 ms, ratio 1.37 (medians of 7 repetitions). The
// flat record is one literal array in huge pages, so the generator's cost above the draws is its
// own instructions (range reduction, the sign mask, the stores); with one heap block per clause
// it was 6.7x. Heap: exactly the literal array, one allocation.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>

#include "challenges/satisfiability/challenge.hpp"
#include "challenges/satisfiability/generate_instance.hpp"
#include "challenges/satisfiability/xoshiro256pp.hpp"

#include "heap_counters.hpp"

namespace {

using zun::satisfiability::Challenge;
using zun::satisfiability::Difficulty;
using zun::satisfiability::Seed;

constexpr Difficulty bench_difficulty{1000000, 4200};

Seed counting_seed() {
  Seed seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<std::uint8_t>(i);
  return seed;
}

std::uint64_t bench_literals() {
  return 3 * zun::satisfiability::generator::clause_count(bench_difficulty);
}

// The challenge's own size: its flat clause record.
std::uint64_t challenge_bytes(const Challenge& challenge) {
  return challenge.clauses.heap_bytes();
}

void BM_generate_instance(benchmark::State& state) {
  const Seed seed = counting_seed();
  for (auto _ : state) {
    Challenge challenge = Challenge::generate_instance(seed, bench_difficulty);
    benchmark::DoNotOptimize(challenge.clauses.literals().data());
    state.PauseTiming(); // the release of the clauses is not the generator's work
    challenge = Challenge{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bench_literals()));
  state.SetLabel("items = literals");
}

void BM_draw_words(benchmark::State& state) {
  const std::uint64_t words = 2 * bench_literals();
  std::uint64_t s[4];
  zun::satisfiability::generator::seed_state(counting_seed(), s);
  for (auto _ : state) {
    std::uint64_t folded = 0;
    for (std::uint64_t i = 0; i < words; ++i)
      folded ^= zun::satisfiability::xoshiro256pp_next(s);
    benchmark::DoNotOptimize(folded);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words));
  state.SetLabel("items = words");
}

// One generation with the heap counters reset first: peak heap use against the challenge's size.
void BM_generate_peak_memory(benchmark::State& state) {
  const Seed seed = counting_seed();
  std::uint64_t own = 0, requested = 0, releases = 0;
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t live_before = heap.usable_live;
    heap = HeapCounters{0, 0, live_before, live_before};
    Challenge challenge = Challenge::generate_instance(seed, bench_difficulty);
    requested = heap.requested;
    releases = heap.releases;
    peak = heap.usable_peak - live_before;
    own = challenge_bytes(challenge);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["challenge_MB"] = static_cast<double>(own) / 1e6;
  state.counters["requested_MB"] = static_cast<double>(requested) / 1e6;
  state.counters["usable_peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["releases"] = static_cast<double>(releases);
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
  state.counters["requested_per_own"] = static_cast<double>(requested) / static_cast<double>(own);
  state.counters["usable_per_own"] = static_cast<double>(peak) / static_cast<double>(own);
}

} // namespace

// The memory run goes first, so the process high-water mark is that of one instance.
BENCHMARK(BM_generate_peak_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generate_instance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_draw_words)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
