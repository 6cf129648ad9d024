// The options of one run that zun solve and zun bench share (the plug-in, its hyperparameter
// text, the fuel budget, the wall-time limit) and the challenge seed of solve and generate:
// added to a command and read by one routine each, so every command takes them alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"
#include "runtime/portfolio.hpp"
#include "runtime/run_challenge.hpp"

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace zun::cli {

// What --plugin names, for every command that takes it.
inline constexpr const char* plugin_option_help =
    "The plug-in to load (default: libvorant.so of the build tree beside zun, ../zun-binary/, "
    "or of an installed layout, ../lib/)";

struct RunArguments {
  std::optional<std::string> hyperparameters; // JSON text handed to the plug-in
  std::optional<std::string> search_fuel;     // both budget keys of vorant, added to the text
  std::optional<std::string> fuel;
  std::optional<std::string> timeout;
  std::optional<std::string> plugin;
  std::optional<std::string> restart_fuel; // with --restarts: no run starts once this is used
};

using RunField = std::optional<std::string> RunArguments::*;

// One option of a run: its names, its help and where its value goes.
struct RunOption {
  RunField field;
  const char* names;              // as CLI11 takes them: "--fuel"
  const char* conventional_names; // as SAT solvers spell it too, where they differ; else names
  const char* help; // a format text: {0} is what it applies to ("every run"), {1} the budget
                    // keys of vorant that --search-fuel sets
};

// --hyperparameters, --search-fuel, --fuel, --timeout, --restart-fuel and --plugin, in the order
// of --help.
extern const RunOption run_option_table[6];

// The help of --restarts (a flag, so no row of the table; solve and bench each have one), saying
// which_runs it applies to.
std::string restarts_option_help(std::string_view which_runs);

// The row of a field of RunArguments.
const RunOption& run_option(RunField field);

// The help of a run option, saying which_runs ("the run", "every run") it applies to.
std::string run_option_help(const RunOption& option, std::string_view which_runs);

// Adds the options of run_option_table, by their conventional names too where
// conventional_names (solve, run as SAT solvers are).
void add_run_options(CLI::App& command, RunArguments& arguments, std::string_view which_runs,
                     bool conventional_names);

// The options checked, with --search-fuel folded into the hyperparameter text; a usage failure
// for a malformed number or a budget given twice.
Result<host::RunOptions> read_run_options(const RunArguments& arguments);

// --restarts (asked) and --restart-fuel: nothing without --restarts; with it, the fuel limit if
// given. A usage failure for --restart-fuel without --restarts, a malformed number, or restarts
// with no end (neither a timeout nor a fuel limit).
Result<std::optional<host::PortfolioRestarts>>
read_restarts(bool asked, const RunArguments& arguments, const host::RunOptions& options);

// For the bundled solver, a "zun: warning: ..." line for each key of --hyperparameters it will
// not use (hyperparameter_warnings): never a refusal, as the plug-in contract ignores them.
void warn_of_unread_hyperparameters(const RunArguments& arguments, const std::string& plugin_path);

// --portfolio N: 1 to max_portfolio_workers (portfolio.hpp); a usage failure otherwise.
Result<unsigned> read_portfolio(std::string_view text);

// --seed, with the help text of the seed's forms; more is added to it.
CLI::Option* add_seed_option(CLI::App& command, std::optional<std::string>& seed,
                             std::string_view more);

// The seed of --seed; a failure (bad input) naming the option when it is no seed.
Result<satisfiability::Seed> read_seed(std::string_view text);

} // namespace zun::cli
