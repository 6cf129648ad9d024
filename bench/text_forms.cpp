// The text forms on a large generated formula: reading and writing a Challenge, beside reading it
// through a JSON document tree (the straightforward way this reader replaces), and the Solution
// text of a million variables.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/text_forms.hpp"

using namespace zun::satisfiability;

namespace {

// The static is built on the first call and shared by the later ones. 100000 variables at 4267
// clauses per thousand give 426700 clauses, and the fixed seed keeps the formula the same from run
// to run.
const Challenge& large_challenge() {
  static const Challenge challenge = Challenge::generate_instance(Seed{}, {100000, 4267});
  return challenge;
}

void BM_WriteChallenge(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(write_challenge(large_challenge()));
}
BENCHMARK(BM_WriteChallenge)->Unit(benchmark::kMillisecond);

void BM_ReadChallenge(benchmark::State& state) {
  // Written before the loop, so the timing covers reading alone.
  const std::string text = write_challenge(large_challenge());
  for (auto _ : state)
    benchmark::DoNotOptimize(read_challenge(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadChallenge)->Unit(benchmark::kMillisecond);

// Reads the same text as BM_ReadChallenge and reports the same byte count, so the two rates
// compare directly. It extracts only the clauses and checks no literal against num_variables.
void BM_ReadChallengeThroughTree(benchmark::State& state) {
  const std::string text = write_challenge(large_challenge());
  for (auto _ : state) {
    const nlohmann::json tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree.at("clauses").get<std::vector<Clause>>());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadChallengeThroughTree)->Unit(benchmark::kMillisecond);

Solution million_values() {
  Solution solution;
  solution.variables.resize(1000000);
  // Bit 7 of the product is a fixed function of i, so each run packs the same values without a
  // random generator: i = 0, 1, 2 give 0, 1, 0.
  for (std::size_t i = 0; i < solution.variables.size(); ++i)
    solution.variables[i] = (i * 2654435761u >> 7) & 1;
  return solution;
}

void BM_WriteSolution(benchmark::State& state) {
  const Solution solution = million_values();
  for (auto _ : state)
    benchmark::DoNotOptimize(write_solution(solution));
}
BENCHMARK(BM_WriteSolution)->Unit(benchmark::kMillisecond);

void BM_ReadSolution(benchmark::State& state) {
  // Encoding happens once, outside the timed loop.
  const std::string text = write_solution(million_values());
  for (auto _ : state)
    benchmark::DoNotOptimize(read_solution(text));
}
BENCHMARK(BM_ReadSolution)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
