// zun help: the plug-in's own help text.
#include <cstdio>
#include <memory>
#include <system_error>

#include <CLI/CLI.hpp>

#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/run_options.hpp"
#include "runtime/run_challenge.hpp"

namespace zun::cli {

namespace {

int help_command(const std::optional<std::string>& path) {
  LoadedPlugin plugin = load_plugin(path);
  if (!plugin.library)
    return plugin.exit_code;
  host::HelpResult help;
  try {
    help = host::run_help(*plugin.library);
  } catch (const std::system_error& fault) {
    return fail(exit_system, "{}", fault.what());
  }
  std::fwrite(help.text.data(), 1, help.text.size(), stdout);
  std::fflush(stdout);
  if (!help.error.empty())
    return fail(exit_plugin_failed, "{}", help.error);
  return 0;
}

} // namespace

void add_help_command(CLI::App& app, int& exit_code) {
  auto plugin = std::make_shared<std::optional<std::string>>();
  CLI::App* help = app.add_subcommand("help", "Print the plug-in's help text");
  help->add_option("--plugin", *plugin, plugin_option_help);
  set_handler(*help, exit_code, [plugin] { return help_command(*plugin); });
}

} // namespace zun::cli
