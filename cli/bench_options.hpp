// The options of zun bench as one table: the registration, the resume's message of the settings
// it must repeat and the arguments written for Slurm's array tasks all read it, so an option is
// added as one field and one row (and, when it changes what a plug-in run does, as a setting the
// sweep checks on resume).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/run_options.hpp"
#include "sweep/sweep.hpp"

namespace CLI {
class App;
}

namespace zun::cli {

// The options as typed.
struct BenchArguments {
  std::vector<std::string> paths;           // formula files, folders and @LIST files
  std::string seeds;                        // "A..B", decimal, inclusive; or one seed "A"
  std::string variables;                    // "N[,N...]"; empty: no generated instances
  std::string clauses_per_thousand;         // "K[,K...]"
  std::optional<std::string> family_depth;  // "K": families cut to K folders
  std::vector<std::string> solvers;         // "NAME=COMMAND", or "vorant"; none: the plug-in alone
  std::vector<std::string> solver_versions; // "NAME=TEXT": a contender's version as given
  std::optional<std::string> contender_input; // "file" (the default) or "plain"
  std::string by = "family";                  // the summary's rows: "family" or "instance"
  RunArguments run;                           // of every run
  std::optional<std::string> jobs;            // default: the CPUs this process may use
  std::optional<std::string> portfolio;       // "N": each plug-in case a portfolio of N workers
  bool restarts = false;                      // each plug-in case goes on through the next seeds
  std::optional<std::string> out;             // results file (JSON lines)
  bool resume = false;
  std::optional<std::string> shard;           // "I/N", 0 <= I < N
  std::optional<std::string> max_input_bytes; // of every formula file read
};

// Where an option's value goes: a field of the arguments or of their run options.
using BenchField =
    std::variant<std::string BenchArguments::*, std::optional<std::string> BenchArguments::*,
                 std::vector<std::string> BenchArguments::*, bool BenchArguments::*, RunField>;

struct BenchOption {
  std::string names; // as CLI11 takes them ("--fuel", "-o,--output,--out"); no dash: positional
  std::string help;
  BenchField field;
  bool required = false;
  // The setting of the results file a resume must repeat, when the option sets one.
  std::optional<host::SweepSetting> identity;
  // Written into the batch script for every array task, as given (paths made absolute first).
  bool array_tasks = false;
};

// Every option of zun bench but --slurm and its own (slurm_bench), in the order of --help.
const std::vector<BenchOption>& bench_options();

// Adds the table's options, their values going into arguments.
void add_bench_options(CLI::App& bench, BenchArguments& arguments);

// The arguments of the options passed to array tasks, in the table's order: a positional value
// as it is, an option's name and value, a flag's name when set; unset options left out.
std::vector<std::string> array_task_arguments(const BenchArguments& arguments);

// "--a, --b and --c": the options a resume must repeat.
std::string identity_options_text();

} // namespace zun::cli
