// zun bench: the options of a sweep, read in one place so that every way of running it (here,
// on this machine; or split over a cluster by slurm_bench) takes them alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_options.hpp"
#include "sweep/sweep.hpp"

namespace zun::cli {

// The options as typed.
struct BenchArguments {
  std::vector<std::string> paths;          // formula files, folders and @LIST files
  std::string seeds;                       // "A..B", decimal, inclusive; or one seed "A"
  std::string variables;                   // "N[,N...]"; empty: no generated instances
  std::string clauses_per_thousand;        // "K[,K...]"
  std::optional<std::string> family_depth; // "K": families cut to K folders
  std::vector<std::string> solvers;        // "NAME=COMMAND", or "vorant"; none: the plug-in alone
  std::string by = "family";               // the summary's rows: "family" or "instance"
  RunArguments run;                        // of every run
  std::optional<std::string> jobs;         // default: the CPUs this process may use
  std::optional<std::string> portfolio;    // "N": each plug-in case a portfolio of N workers
  std::optional<std::string> out;          // results file (JSON lines)
  bool resume = false;
  std::optional<std::string> shard;           // "I/N", 0 <= I < N
  std::optional<std::string> max_input_bytes; // of every formula file read
};

// The options checked and read.
struct BenchSettings {
  host::SweepPlan plan;
  std::uint64_t cases = 0; // of the whole plan (below 2^64)
  host::Shard shard;
  host::SweepOptions options; // progress set when standard error is a terminal
};

// The settings, or nothing with error set and exit_code the code to end with (bad command line,
// or a difficulty the generator cannot serve).
std::optional<BenchSettings> read_bench_arguments(const BenchArguments& arguments,
                                                  std::string& error, int& exit_code);

} // namespace zun::cli
