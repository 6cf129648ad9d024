// The report of a large sweep: how long rendering takes and how big the page is, for 10^4 and
// 10^5 runs of three solvers on ten families with a timeout, and the results file to time a
// browser opening the page with.
//
//   build/release/bench/report_bench
//   build/release/bench/report_bench --write-runs 100000 runs.jsonl
//
// The runs are made up but shaped like a file sweep: each instance is run by vorant (two seeds,
// one of them under other hyperparameters) and by two contenders, with wall times spread over
// four decades and a tenth of the runs timed out. bench/README.md has the figures and the
// commands that time zun report and headless Chromium on the page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "report/provenance.hpp"
#include "report/report.hpp"
#include "sweep/results.hpp"

namespace {

using zun::results::RunRecord;

// n runs, in the order a sweep writes them.
std::vector<RunRecord> made_up_runs(std::size_t n) {
  const char* const solvers[] = {"vorant", "vorant", "cadical", "minisat"};
  std::vector<RunRecord> runs;
  runs.reserve(n);
  std::uint64_t state = 88172645463325252u;
  const auto next = [&state] {
    return state ^= state << 13, state ^= state >> 7, state ^= state << 17;
  };
  for (std::size_t i = 0; i < n; ++i) {
    RunRecord run;
    const std::size_t instance = i / 4, solver = i % 4;
    run.solver = solvers[solver];
    run.family = "set" + std::to_string(instance % 10);
    run.instance = "bench/" + *run.family + "/instance-" + std::to_string(instance) + ".cnf";
    run.instance_sha256 = std::to_string(1000000 + instance) + std::string(57, 'a');
    run.seed = "1";
    run.num_variables = 250;
    run.num_clauses = 1065;
    run.clauses_per_thousand_variables = 4260;
    run.timeout = 10;
    run.wall_seconds = 0.001 * double(1 + next() % 10000) * (1 + double(solver));
    run.outcome = run.wall_seconds > 10 || next() % 10 == 0 ? zun::results::Outcome::timed_out
                                                            : zun::results::Outcome::solved;
    if (run.outcome == zun::results::Outcome::timed_out)
      run.wall_seconds = 10.02;
    if (solver < 2) {
      run.hyperparameters_recorded = true;
      if (solver == 1)
        run.hyperparameters = "{\"walk_probability\": 0.3}";
      run.fuel_budget = 1000000000;
      run.fuel_used = std::uint64_t(run.wall_seconds * 1e7);
    }
    run.cpu_seconds = run.wall_seconds * 0.99;
    run.zun_version = "0.1.0";
    runs.push_back(std::move(run));
  }
  return runs;
}

void BM_render_report(benchmark::State& state) {
  const std::vector<RunRecord> runs = made_up_runs(std::size_t(state.range(0)));
  const zun::report::Sources sources{{"runs.jsonl"}, "", zun::report::this_machine(), {}, {}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    zun::report::RunSet set = zun::report::group_runs(runs);
    const std::string page =
        zun::report::render_report(set, "runs.jsonl", sources,
                                   {*zun::report::choose_scatter(set, {}), std::nullopt})
            .html;
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_render_report)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--write-runs") {
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    for (const RunRecord& run : made_up_runs(std::strtoull(argv[2], nullptr, 10)))
      out << zun::results::record_line(run) << '\n';
    out.close();
    if (!out) {
      std::fprintf(stderr, "report_bench: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
