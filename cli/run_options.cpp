/*
 * Turns the text of a run's command-line options into checked values. A table pairs each option
 * with the RunArguments field that holds its raw text, and add_run_options registers the options
 * from it. After parsing, read_run_options converts the texts into host::RunOptions, and
 * read_restarts then needs that result to see whether a timeout was given. The portfolio size and
 * the seed have readers of their own. Bad input comes back as a failure carrying an exit status,
 * for the caller to report.
 */
#include "cli/run_options.hpp"

#include <limits>
#include <stdexcept>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "io/decimal.hpp"
#include "io/seed_text.hpp"
#include "runtime/portfolio.hpp"
#include "runtime/search_plan.hpp"

namespace zun::cli {

// Each help text goes through fmt, so a literal brace must be doubled, in plugin_option_help too.
// With which_runs "every run", the --timeout row reads "Kill every run after this many
// seconds...".
const RunOption run_option_table[6] = {
    {&RunArguments::hyperparameters, "--hyperparameters", "--hyperparameters",
     "Hyperparameter text handed to the plug-in for {}: one JSON object, e.g. "
     "'{{\"max_fuel\": 3e6}}'"},
    {&RunArguments::search_fuel, "--search-fuel", "--search-fuel",
     "The fuel budget vorant sizes its search by on {0}: sets {1} in the hyperparameter text "
     "(see zun help)"},
    {&RunArguments::fuel, "--fuel", "--fuel",
     "Fuel budget of {}, stored in __fuel_remaining (default 9223372036854775807)"},
    {&RunArguments::timeout, "--timeout", "-t,--time-limit,--timeout",
     "Kill {} after this many seconds of wall time (default: none; with --restarts, the time "
     "all its restarts together may take)"},
    {&RunArguments::restart_fuel, "--restart-fuel", "--restart-fuel",
     "With --restarts: no new run starts once the runs have used this much fuel together (a "
     "portfolio's workers an equal share each); the run that crosses it goes to its own end"},
    {&RunArguments::plugin, "--plugin", "--plugin", plugin_option_help},
};

std::string restarts_option_help(std::string_view which_runs) {
  return fmt::format("When {} ends at the plug-in's own flip limit without a solution, run again "
                     "on the next seed (as --portfolio derives its workers' seeds; a portfolio's "
                     "workers each go on through their own) until one solves, the --timeout has "
                     "passed or the runs have used --restart-fuel. Each run is the plug-in's "
                     "exact run on its seed: the one reported is named by its seed. Needs "
                     "--timeout or --restart-fuel",
                     which_runs);
}

const RunOption& run_option(RunField field) {
  // Rows are found by comparing member pointers, so the table's order does not matter here. A
  // field with no row is a programming error and throws instead of returning a wrong option.
  for (const RunOption& option : run_option_table)
    if (option.field == field)
      return option;
  throw std::logic_error("a field of RunArguments without its row in run_option_table");
}

std::string run_option_help(const RunOption& option, std::string_view which_runs) {
  // The format is picked at run time, so the compiler cannot check it: a malformed help text
  // throws when the help is built. Arguments a text does not use are ignored.
  return fmt::format(fmt::runtime(option.help), which_runs, host::search_fuel_keys());
}

void add_run_options(CLI::App& command, RunArguments& arguments, std::string_view which_runs,
                     bool conventional_names) {
  // CLI11 keeps a reference to the bound field and fills it during parsing, so arguments must
  // outlive the parse.
  for (const RunOption& option : run_option_table)
    command.add_option(conventional_names ? option.conventional_names : option.names,
                       arguments.*option.field, run_option_help(option, which_runs));
}

Result<std::optional<host::PortfolioRestarts>>
read_restarts(bool asked, const RunArguments& arguments, const host::RunOptions& options) {
  if (!asked) {
    if (arguments.restart_fuel)
      return Failure{exit_usage, "--restart-fuel goes with --restarts"};
    // An empty optional inside a successful Result means "no restarts", which callers must tell
    // apart from a failure.
    return std::optional<host::PortfolioRestarts>();
  }
  host::PortfolioRestarts limits;
  if (arguments.restart_fuel) {
    // Capping the value at the int64_t maximum, 9223372036854775807, lets the cast below keep it
    // unchanged.
    const Result<std::uint64_t> fuel = parse_unsigned("--restart-fuel", *arguments.restart_fuel,
                                                      std::numeric_limits<std::int64_t>::max());
    if (!fuel)
      return fuel.failure();
    limits.fuel_limit = static_cast<std::int64_t>(*fuel);
  }
  // Without either limit, a run that keeps ending unsolved would be restarted forever.
  if (!limits.fuel_limit && !options.timeout_seconds)
    return Failure{exit_usage, "--restarts needs an end: --timeout (the time all the runs may "
                               "take) or --restart-fuel (the fuel they may use)"};
  return std::optional(limits);
}

Result<host::RunOptions> read_run_options(const RunArguments& arguments) {
  host::RunOptions options;
  options.hyperparameters = arguments.hyperparameters;
  // The budget is merged into the text as typed, which may be absent; the merged text then
  // replaces the one stored above.
  if (arguments.search_fuel) {
    const Result<double> budget = parse_real("--search-fuel", *arguments.search_fuel);
    if (!budget)
      return budget.failure();
    Result<std::string> with_budget = host::with_search_fuel(arguments.hyperparameters, *budget);
    if (!with_budget)
      return std::move(with_budget).failure();
    options.hyperparameters = *std::move(with_budget);
  }
  if (arguments.fuel) {
    const Result<std::uint64_t> fuel =
        parse_unsigned("--fuel", *arguments.fuel, std::numeric_limits<std::int64_t>::max());
    if (!fuel)
      return fuel.failure();
    options.fuel = static_cast<std::int64_t>(*fuel);
  }
  if (arguments.timeout) {
    const Result<double> timeout = parse_seconds("--timeout", *arguments.timeout);
    if (!timeout)
      return timeout.failure();
    options.timeout_seconds = *timeout;
  }
  return options;
}

void warn_of_unread_hyperparameters(const RunArguments& arguments, const std::string& plugin_path) {
  // This looks at the text as typed, not the one merged by read_run_options, so keys that
  // --search-fuel adds cause no warning.
  if (arguments.hyperparameters && is_bundled_solver(plugin_path))
    for (const std::string& warning : host::hyperparameter_warnings(*arguments.hyperparameters))
      warn("{}", warning);
}

Result<unsigned> read_portfolio(std::string_view text) {
  const Result<std::uint64_t> workers =
      parse_unsigned("--portfolio", text, host::max_portfolio_workers);
  if (!workers)
    return workers.failure();
  // The parser is given only an upper bound, so zero has to be refused separately.
  if (*workers == 0)
    return Failure{exit_usage, "--portfolio needs at least 1 worker"};
  return static_cast<unsigned>(*workers);
}

CLI::Option* add_seed_option(CLI::App& command, std::optional<std::string>& seed,
                             std::string_view more) {
  return command.add_option("--seed", seed,
                            fmt::format("Challenge seed: 64 hex digits (byte 0 first) or a "
                                        "decimal integer k below 2^64 (bytes 0 to 7 hold k "
                                        "little-endian, the rest are zero); a text of 64 "
                                        "digits is always read as hex{}",
                                        more));
}

Result<satisfiability::Seed> read_seed(std::string_view text) {
  const Result<satisfiability::Seed> seed = host::parse_seed(text);
  if (!seed)
    return failure(exit_bad_input, "--seed '{}': {}", text, seed.failure().message);
  // Two hex digits make one byte, so a 32-byte seed takes 64. Such a text made only of decimal
  // digits could be meant either way: it is accepted as hex, with a warning.
  if (text.size() == 2 * seed->size() && host::all_digits(text))
    warn("--seed {}: 64 digits are read as 64 hex digits (byte 0 first), not as a decimal "
         "number (a decimal seed is below 2^64, at most 20 digits)",
         text);
  return seed;
}

} // namespace zun::cli
