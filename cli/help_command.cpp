// zun help: the plug-in's own help text.
#include <cstdio>
#include <memory>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/run_options.hpp"
#include "cli/solve_output.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/search_plan.hpp"

namespace zun::cli {

namespace {

// zun's own account of the keys the bundled solver reads, after the plug-in's text.
void print_solver_keys(std::FILE* out) {
  // The ten placeholders are filled strictly in order, so moving a sentence means moving its
  // arguments too, and a literal brace in the text would have to be doubled. To check the printed
  // formulas by hand: with n = 10000, wd = 4, L = 4 and s = 1, q is 8, flip_cost is 208 and setup
  // is 100 * 2800 = 280000, so a budget of 2360000 allows 2080000 / 208 = 10000 flips.
  fmt::print(
      out,
      "\n"
      "zun: the hyperparameters of the bundled solver, vorant (this part is zun's, not the "
      "plug-in's)\n"
      "  --hyperparameters hands vorant one JSON object; it reads three keys, each a JSON "
      "number:\n"
      "    {}  fuel budget of the dense path (clause density at least 4.22); default {}\n"
      "    {}   fuel budget of the sparse path (density below 4.22); default {}\n"
      "    {}       the sparse path's budget when {} is absent\n"
      "  A budget key of another JSON type falls back to the default (a {} that is not\n"
      "  a number does not fall back to {}); other keys are ignored. zun warns of both.\n"
      "  The budget is vorant's own estimate of what its search may spend (the metered fuel\n"
      "  of --fuel is the host's, which vorant never reads). Its flip limit follows from it:\n"
      "    max_flips = (budget - setup) / flip_cost, truncated; no search when budget <= setup\n"
      "    q = wd * sqrt(L), flip_cost = (q + 200) / s, setup = s * sqrt(n) * (100 q + 2000)\n"
      "  with n variables, working density wd (clauses per variable) and mean clause length L\n"
      "  after clause cleaning and unit propagation; s is 1 up to 25000 variables and 1.5 above\n"
      "  on the dense path, and rises smoothly from 1 to 1.5 around 25000 on the sparse path.\n"
      "  zun solve --search-fuel F sets {} and {} to F;\n"
      "  zun solve -v prints a run's path, budget and flip limit.\n",
      host::dense_budget_key, compact_number(host::default_fuel_budget(true)),
      host::sparse_budget_key, compact_number(host::default_fuel_budget(false)),
      host::sparse_fallback_budget_key, host::sparse_budget_key, host::sparse_budget_key,
      host::sparse_fallback_budget_key, host::dense_budget_key, host::sparse_budget_key);
}

int help_command(const std::optional<std::string>& path) {
  LoadedPlugin plugin = load_plugin(path);
  if (!plugin.library)
    return plugin.exit_code;
  host::HelpResult help;
  try {
    // A std::system_error here is the host's trouble, not the plug-in's, and so ends with
    // exit_system; a fault of the plug-in comes back in help.error instead.
    help = host::run_help(*plugin.library);
  } catch (const std::system_error& fault) {
    return fail(exit_system, "{}", fault.what());
  }
  std::fwrite(help.text.data(), 1, help.text.size(), stdout);
  // Flushed so that the plug-in's text comes out before a possible error line on standard error.
  // With an error the command ends there and zun's own part is left out.
  std::fflush(stdout);
  if (!help.error.empty())
    return fail(exit_plugin_failed, "{}", help.error);
  // Asks the loaded library for its path, not the argument, so the default plug-in is recognised
  // too when no --plugin was given.
  if (is_bundled_solver(plugin.library->path()))
    print_solver_keys(stdout);
  return 0;
}

} // namespace

void add_help_command(CLI::App& app, int& exit_code) {
  // The optional stays empty unless --plugin is typed, which is how load_plugin knows to look for
  // the default. It is shared with the handler because the parser fills it after this function
  // returns.
  auto plugin = std::make_shared<std::optional<std::string>>();
  CLI::App* help = app.add_subcommand(
      "help", "Print the plug-in's help text, then (for the bundled solver) zun's account of the "
              "hyperparameters it reads");
  help->add_option("--plugin", *plugin, plugin_option_help);
  set_handler(*help, exit_code, [plugin] { return help_command(*plugin); });
}

} // namespace zun::cli
