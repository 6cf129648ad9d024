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

const RunOption run_option_table[5] = {
    {&RunArguments::hyperparameters, "--hyperparameters", "--hyperparameters",
     "Hyperparameter text handed to the plug-in for {}: one JSON object, e.g. "
     "'{{\"max_fuel\": 3e6}}'"},
    {&RunArguments::search_fuel, "--search-fuel", "--search-fuel",
     "The fuel budget vorant sizes its search by on {0}: sets {1} in the hyperparameter text "
     "(see zun help)"},
    {&RunArguments::fuel, "--fuel", "--fuel",
     "Fuel budget of {}, stored in __fuel_remaining (default 9223372036854775807)"},
    {&RunArguments::timeout, "--timeout", "-t,--time-limit,--timeout",
     "Kill {} after this many seconds of wall time (default: none)"},
    {&RunArguments::plugin, "--plugin", "--plugin", plugin_option_help},
};

const RunOption& run_option(RunField field) {
  for (const RunOption& option : run_option_table)
    if (option.field == field)
      return option;
  throw std::logic_error("a field of RunArguments without its row in run_option_table");
}

std::string run_option_help(const RunOption& option, std::string_view which_runs) {
  return fmt::format(fmt::runtime(option.help), which_runs, host::search_fuel_keys());
}

void add_run_options(CLI::App& command, RunArguments& arguments, std::string_view which_runs,
                     bool conventional_names) {
  for (const RunOption& option : run_option_table)
    command.add_option(conventional_names ? option.conventional_names : option.names,
                       arguments.*option.field, run_option_help(option, which_runs));
}

std::optional<host::RunOptions> read_run_options(const RunArguments& arguments,
                                                 std::string& error) {
  host::RunOptions options;
  options.hyperparameters = arguments.hyperparameters;
  if (arguments.search_fuel) {
    const auto budget = parse_real("--search-fuel", *arguments.search_fuel, error);
    if (!budget)
      return std::nullopt;
    options.hyperparameters = host::with_search_fuel(arguments.hyperparameters, *budget, error);
    if (!options.hyperparameters)
      return std::nullopt;
  }
  if (arguments.fuel) {
    const auto fuel =
        parse_unsigned("--fuel", *arguments.fuel, std::numeric_limits<std::int64_t>::max(), error);
    if (!fuel)
      return std::nullopt;
    options.fuel = static_cast<std::int64_t>(*fuel);
  }
  if (arguments.timeout) {
    options.timeout_seconds = parse_seconds("--timeout", *arguments.timeout, error);
    if (!options.timeout_seconds)
      return std::nullopt;
  }
  return options;
}

void warn_of_unread_hyperparameters(const RunArguments& arguments, const std::string& plugin_path) {
  if (arguments.hyperparameters && is_bundled_solver(plugin_path))
    for (const std::string& warning : host::hyperparameter_warnings(*arguments.hyperparameters))
      warn("{}", warning);
}

std::optional<unsigned> read_portfolio(std::string_view text, std::string& error) {
  const auto workers = parse_unsigned("--portfolio", text, host::max_portfolio_workers, error);
  if (!workers)
    return std::nullopt;
  if (*workers == 0) {
    error = "--portfolio needs at least 1 worker";
    return std::nullopt;
  }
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

std::optional<satisfiability::Seed> read_seed(std::string_view text, std::string& error) {
  const auto seed = host::parse_seed(text, error);
  if (!seed)
    error = fmt::format("--seed '{}': {}", text, error);
  else if (text.size() == 2 * seed->size() && host::all_digits(text))
    warn("--seed {}: 64 digits are read as 64 hex digits (byte 0 first), not as a decimal "
         "number (a decimal seed is below 2^64, at most 20 digits)",
         text);
  return seed;
}

} // namespace zun::cli
