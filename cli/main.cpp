// zun: runs a SAT search plug-in on challenges under a fuel budget and checks what it saves.
#include <CLI/CLI.hpp>

#include "cli/commands.hpp"
#include "cli/exit_codes.hpp"

int main(int argc, char** argv) {
  CLI::App app{"zun: runs a SAT search plug-in (libvorant.so by default) on a challenge under a "
               "fuel budget, in a worker process, and verifies every assignment it saves."};
  app.name("zun");
  app.footer(zun::cli::exit_code_help);
  app.require_subcommand(1);
  app.set_version_flag("--version", "zun 0.1.0");

  int exit_code = 0;
  zun::cli::add_solve_command(app, exit_code);
  zun::cli::add_generate_command(app, exit_code);
  zun::cli::add_verify_command(app, exit_code);
  zun::cli::add_bench_command(app, exit_code);
  zun::cli::add_collect_command(app, exit_code);
  zun::cli::add_report_command(app, exit_code);
  zun::cli::add_help_command(app, exit_code);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : zun::cli::exit_usage;
  }
  return exit_code;
}
