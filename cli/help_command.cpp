// zun help: the plug-in's own help text.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/run_options.hpp"
#include "cli/solve_output.hpp"
#include "io/exit_codes.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/search_plan.hpp"

namespace zun::cli {

namespace {

// zun's own account of the keys the bundled solver reads, after the plug-in's text.
void print_solver_keys(std::FILE* out) {
  fmt::print(out, "\n"
                  "zun: the hyperparameters of the bundled solver, vorant (this part is zun's, not "
                  "the plug-in's)\n"
                  "  --hyperparameters hands vorant one JSON object; it reads these keys, each a "
                  "JSON number:\n");
  // The longest key sets the column: each key is padded to this width so that the help texts line
  // up.
  std::size_t width = 0;
  for (const vorant::HyperparameterKey& row : vorant::hyperparameter_keys)
    width = std::max(width, row.key.size());
  for (const vorant::HyperparameterKey& row : vorant::hyperparameter_keys) {
    // Compares addresses, not contents: a row is its path's main key when budget_key returns that
    // very element of the table. The loop must therefore take rows by reference, as a copy would
    // never match.
    const bool first = &vorant::budget_key(row.path) == &row; // a fallback has its path's default
    fmt::print(out, "    {:<{}}  {}{}\n", row.key, width, row.help,
               first ? "; default " + compact_number(row.default_budget) : "");
  }
  // Starts a sentence that the loop extends with one parenthesis per row having a fallback and the
  // next print closes with its semicolon, so no line feed belongs here.
  fmt::print(out, "  A budget key of another JSON type falls back to the default");
  for (const vorant::HyperparameterKey& row : vorant::hyperparameter_keys)
    if (!row.fallback.empty())
      fmt::print(out, " (a {} that is not\n  a number does not fall back to {})", row.key,
                 row.fallback);
  // An example of the formulas on the dense path: n = 10000, wd = 4 and L = 4 give s = 1, q = 8,
  // flip_cost = 208 and setup = 100 * 2800 = 280000. A budget of 2360000 then leaves 2080000,
  // which is 10000 flips.
  fmt::print(
      out,
      "; other keys are ignored. zun warns of both.\n"
      "  The budget is vorant's own estimate of what its search may spend (the metered fuel\n"
      "  of --fuel is the host's, which vorant never reads). Its flip limit follows from it:\n"
      "    max_flips = (budget - setup) / flip_cost, truncated; no search when budget <= setup\n"
      "    q = wd * sqrt(L), flip_cost = (q + 200) / s, setup = s * sqrt(n) * (100 q + 2000)\n"
      "  with n variables, working density wd (clauses per variable) and mean clause length L\n"
      "  after clause cleaning and unit propagation; s is 1 up to 25000 variables and 1.5 above\n"
      "  on the dense path, and rises smoothly from 1 to 1.5 around 25000 on the sparse path.\n"
      "  zun solve --search-fuel F sets {} to F;\n"
      "  zun solve -v prints a run's path, budget and flip limit.\n",
      host::search_fuel_keys());
}

// Prints whatever text the plug-in gave before looking at its error, so a plug-in that fails
// partway still shows what it had written.
Result<int> help_command(const std::optional<std::string>& path) {
  Result<std::unique_ptr<host::PluginLibrary>> plugin = load_plugin(path);
  if (!plugin)
    return std::move(plugin).failure();
  host::HelpResult help;
  try {
    help = host::run_help(**plugin);
  } catch (const std::system_error& fault) {
    return failure(exit_system, "{}", fault.what());
  }
  // Written by length and not as a format string, so braces or zero bytes in the plug-in's text
  // come out unchanged.
  std::fwrite(help.text.data(), 1, help.text.size(), stdout);
  // Puts the text out before a failure's line appears on standard error, and ahead of the solver's
  // part.
  std::fflush(stdout);
  if (!help.error.empty())
    return failure(exit_plugin_failed, "{}", help.error);
  // Asks the loaded library for its path, not the option, so the keys are printed for a default
  // plug-in too.
  if (is_bundled_solver((*plugin)->path()))
    print_solver_keys(stdout);
  return 0;
}

} // namespace

void add_help_command(CLI::App& app, int& exit_code) {
  // The one option needs no struct, but its value still has to outlive this function, as CLI11
  // fills it during parsing and the handler reads it afterwards.
  auto plugin = std::make_shared<std::optional<std::string>>();
  CLI::App* help = app.add_subcommand(
      "help", "Print the plug-in's help text, then (for the bundled solver) zun's account of the "
              "hyperparameters it reads");
  help->add_option("--plugin", *plugin, plugin_option_help);
  set_handler(*help, exit_code, [plugin] { return help_command(*plugin); });
}

} // namespace zun::cli
