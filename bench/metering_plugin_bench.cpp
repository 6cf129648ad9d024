// The metered plug-in against the unmetered one, on the same challenges: sparse and dense, 10^4,
// 10^5 and 10^6 variables, with a fuel budget that ends every search by its flip limit, so both
// builds do exactly the same flips. The repetitions of all runs are interleaved, and the
// ratios of the medians and of the minima (metered / unmetered wall time) are printed at the end.
//
//   metering_plugin_bench                      the comparison (15 interleaved repetitions)
//   metering_plugin_bench --paired [pairs] [case]
//                                              metered and unmetered solves in pairs (31): the
//                                              median and quartiles of the pairs' ratios, for
//                                              every case or those whose name holds `case`
//                                              (e.g. dense/1000000)
//   metering_plugin_bench --solve-once metered|unmetered sparse|dense <variables>
//                                              one solve, for valgrind --tool=callgrind
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "plugin_harness.hpp"

namespace {

using zun::test::Challenge;
using zun::test::Plugin;
using zun::test::SeedKind;

struct Case {
  const char* path;
  std::uint64_t num_variables;
  std::uint32_t clauses_per_thousand; // sparse below 4220, dense from there
  const char* hyperparameters;        // about 10^5 flips
};

const Case cases[] = {
    {"sparse", 10000, 4150, R"({"max_fuel_low": 2e7})"},
    {"sparse", 100000, 4150, R"({"max_fuel_low": 2e7})"},
    {"dense", 10000, 4260, R"({"max_fuel_high": 2e7})"},
    {"dense", 100000, 4260, R"({"max_fuel_high": 2e7})"},
    {"sparse", 1000000, 4150, R"({"max_fuel_low": 2e7})"},
    {"dense", 1000000, 4260, R"({"max_fuel_high": 2e7})"},
};

Plugin& plugin(bool metered) {
  static Plugin& with = *new Plugin(ZUN_PLUGIN_METERED);
  static Plugin& without = *new Plugin(ZUN_PLUGIN_UNMETERED);
  return metered ? with : without;
}

const Challenge& challenge(const Case& c) {
  static std::map<const Case*, Challenge> made;
  auto [where, fresh] = made.try_emplace(&c);
  if (fresh)
    where->second = zun::test::generated(SeedKind::zero, c.num_variables, c.clauses_per_thousand);
  return where->second;
}

void solve(benchmark::State& state, const Case& c, bool metered) {
  const Challenge& instance = challenge(c);
  Plugin& p = plugin(metered);
  std::int64_t fuel = 0;
  for (auto _ : state) {
    *p.fuel_remaining = std::int64_t{1} << 60;
    const auto result = p.solve(instance, std::string(c.hyperparameters));
    fuel = (std::int64_t{1} << 60) - *p.fuel_remaining;
    benchmark::DoNotOptimize(result.saves.size());
  }
  state.counters["fuel"] = static_cast<double>(fuel);
}

std::string case_name(const Case& c) {
  return std::string(c.path) + "/" + std::to_string(c.num_variables);
}

// Prints as the console does, and keeps the medians and minima for the ratio table. The minimum
// is the steadier figure on a shared machine: other work only ever adds to a run's time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate)
        aggregates_[run.aggregate_name][run.run_name.function_name] = run.GetAdjustedRealTime();
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nwall time, metered / unmetered:  median   minimum\n");
    for (const Case& c : cases) {
      const std::string name = "solve/" + case_name(c);
      std::printf("  %-14s %28.3f %9.3f\n", case_name(c).c_str(), ratio("median", name),
                  ratio("min", name));
    }
  }

private:
  double ratio(const std::string& aggregate, const std::string& name) {
    const auto& times = aggregates_[aggregate];
    const auto metered = times.find(name + "/metered");
    const auto unmetered = times.find(name + "/unmetered");
    if (metered == times.end() || unmetered == times.end())
      return 0.0;
    return metered->second / unmetered->second;
  }

  std::map<std::string, std::map<std::string, double>> aggregates_;
};

// Wall time of one solve, in seconds.
double timed_solve(const Case& c, bool metered) {
  Plugin& p = plugin(metered);
  *p.fuel_remaining = std::int64_t{1} << 60;
  const auto start = std::chrono::steady_clock::now();
  const auto result = p.solve(challenge(c), std::string(c.hyperparameters));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  benchmark::DoNotOptimize(result.saves.size());
  return took.count();
}

// Pairs of solves, metered and unmetered right after each other (which one goes first
// alternates), so that both runs of a pair meet the same state of the machine; the median and
// the quartiles of the pairs' ratios.
int paired(int argc, char** argv) {
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 31;
  const std::string only = argc > 3 ? argv[3] : "";
  if (pairs < 1 || argc > 4) {
    std::fprintf(stderr, "usage: %s --paired [pairs >= 1] [case]\n", argv[0]);
    return 2;
  }
  const bool any = std::any_of(std::begin(cases), std::end(cases), [&only](const Case& c) {
    return case_name(c).find(only) != std::string::npos;
  });
  if (!any) {
    std::fprintf(stderr, "%s: no case matches '%s'\n", argv[0], only.c_str());
    return 2;
  }
  std::printf("wall time, metered / unmetered, %d pairs:  median  quartiles\n", pairs);
  for (const Case& c : cases) {
    if (case_name(c).find(only) == std::string::npos)
      continue;
    timed_solve(c, true); // warm both plug-ins and the challenge
    timed_solve(c, false);
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
      const bool metered_first = i % 2 == 0;
      const double first = timed_solve(c, metered_first);
      const double second = timed_solve(c, !metered_first);
      ratios.push_back(metered_first ? first / second : second / first);
    }
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&ratios](double q) {
      return ratios[static_cast<std::size_t>(q * static_cast<double>(ratios.size() - 1) + 0.5)];
    };
    std::printf("  %-14s %26.3f  %.3f %.3f\n", case_name(c).c_str(), at(0.5), at(0.25), at(0.75));
  }
  return 0;
}

int solve_once(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s --solve-once metered|unmetered sparse|dense <variables>\n",
                 argv[0]);
    return 2;
  }
  const bool metered = std::strcmp(argv[2], "metered") == 0;
  for (const Case& c : cases)
    if (std::strcmp(c.path, argv[3]) == 0 && std::to_string(c.num_variables) == argv[4]) {
      Plugin& p = plugin(metered);
      *p.fuel_remaining = std::int64_t{1} << 60;
      const auto result = p.solve(challenge(c), std::string(c.hyperparameters));
      std::printf("%zu saves, fuel %lld\n", result.saves.size(),
                  static_cast<long long>((std::int64_t{1} << 60) - *p.fuel_remaining));
      return 0;
    }
  std::fprintf(stderr, "no case %s %s\n", argv[3], argv[4]);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--solve-once") == 0)
    return solve_once(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--paired") == 0)
    return paired(argc, argv);
  for (const Case& c : cases)
    for (const bool metered : {true, false})
      benchmark::RegisterBenchmark(
          ("solve/" + case_name(c) + (metered ? "/metered" : "/unmetered")).c_str(),
          [&c, metered](benchmark::State& state) { solve(state, c, metered); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->ComputeStatistics("min", [](const std::vector<double>& times) {
            return *std::min_element(times.begin(), times.end());
          });
  // Defaults first, so that the command line overrides them.
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=15";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  args.push_back(aggregates.data());
  for (int i = 1; i < argc; ++i)
    args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
