// The options of one run that zun solve and zun bench share (the plug-in, its hyperparameter
// text, the fuel budget, the wall-time limit) and the challenge seed of solve and generate:
// added to a command and read by one routine each, so every command takes them alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "challenges/satisfiability/challenge.hpp"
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
  bool restarts = false;                   // --restarts: go on through the next seeds
  std::optional<std::string> restart_fuel; // --restart-fuel: no run starts once this is used
};

// Adds --hyperparameters, --search-fuel, --fuel, --timeout (also -t and --time-limit where
// conventional_names, as SAT solvers spell it), --restarts, --restart-fuel and --plugin;
// which_runs ("the run", "every run") says in their help what they apply to.
void add_run_options(CLI::App& command, RunArguments& arguments, std::string_view which_runs,
                     bool conventional_names);

// The options checked, with --search-fuel folded into the hyperparameter text; nothing, with
// error set, for a malformed number or a budget given twice (a usage error).
std::optional<host::RunOptions> read_run_options(const RunArguments& arguments, std::string& error);

// --restarts and --restart-fuel: nothing without --restarts; with it, the fuel limit if given.
// False, with error set, for --restart-fuel without --restarts, a malformed number, or restarts
// with no end (neither a timeout nor a fuel limit).
bool read_restarts(const RunArguments& arguments, const host::RunOptions& options,
                   std::optional<host::PortfolioRestarts>& restarts, std::string& error);

// For the bundled solver, a "zun: warning: ..." line for each key of --hyperparameters it will
// not use (hyperparameter_warnings): never a refusal, as the plug-in contract ignores them.
void warn_of_unread_hyperparameters(const RunArguments& arguments, const std::string& plugin_path);

// --portfolio N: 1 to max_portfolio_workers (portfolio.hpp); nothing, with error set, otherwise.
std::optional<unsigned> read_portfolio(std::string_view text, std::string& error);

// --seed, with the help text of the seed's forms; more is added to it.
CLI::Option* add_seed_option(CLI::App& command, std::optional<std::string>& seed,
                             std::string_view more);

// The seed of --seed; nothing, with error set naming the option, when it is no seed.
std::optional<satisfiability::Seed> read_seed(std::string_view text, std::string& error);

} // namespace zun::cli
