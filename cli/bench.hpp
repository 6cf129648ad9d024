// zun bench: the options of a sweep, read in one place so that every command that plans or runs
// sweeps (here, on this machine; or split over a cluster) takes them alike.
#pragma once

#include <optional>
#include <string>

#include "sweep/sweep.hpp"

namespace CLI {
class App;
}

namespace zun::cli {

// The options as typed.
struct BenchArguments {
  std::string seeds;                // "A..B", decimal, inclusive; or one seed "A"
  std::string variables;            // "N[,N...]"
  std::string clauses_per_thousand; // "K[,K...]"
  std::optional<std::string> hyperparameters;
  std::optional<std::string> fuel;
  std::optional<std::string> timeout;
  std::optional<std::string> jobs; // default: the cores online
  std::optional<std::string> out;  // results file (JSON lines)
  bool resume = false;
  std::optional<std::string> shard; // "I/N", 0 <= I < N
  std::optional<std::string> plugin;
};

// Adds --seeds, --variables, --clauses-per-thousand, --hyperparameters, --fuel, --timeout,
// --jobs, --out, --resume, --shard and --plugin to app, stored in arguments.
void add_bench_options(CLI::App& app, BenchArguments& arguments);

// The options checked and read.
struct BenchSettings {
  host::SweepPlan plan;
  host::Shard shard;
  host::SweepOptions options; // progress set when standard error is a terminal
  std::optional<std::string> plugin;
};

// The settings, or nothing with error set and exit_code the code to end with (bad command line,
// or a difficulty the generator cannot serve).
std::optional<BenchSettings> read_bench_arguments(const BenchArguments& arguments,
                                                  std::string& error, int& exit_code);

// "A..B" or "A"; nothing with error set when it is neither, or B < A.
bool parse_seed_range(std::string_view text, std::uint64_t& first, std::uint64_t& last,
                      std::string& error);

// "I/N" with 0 <= I < N.
std::optional<host::Shard> parse_shard(std::string_view text, std::string& error);

int bench_command(const BenchArguments& arguments);

} // namespace zun::cli
