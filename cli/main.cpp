// zun: runs a SAT search plug-in on challenges under a fuel budget and checks what it saves.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "io/escape.hpp"
#include "io/exit_codes.hpp"

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) fails with EFBIG, like a full disk, and is
  // reported as one: the signal would end zun without a word, leaving a torn line or a
  // temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"zun: runs a SAT search plug-in (libvorant.so by default) on a challenge under a "
               "fuel budget, in a worker process, and verifies every assignment it saves."};
  app.name("zun");
  app.footer(zun::exit_code_help);
  app.require_subcommand(1);
  app.set_version_flag("--version", "zun 0.1.0");

  int exit_code = 0;
  zun::cli::add_solve_command(app, exit_code);
  zun::cli::add_generate_command(app, exit_code);
  zun::cli::add_verify_command(app, exit_code);
  zun::cli::add_bench_command(app, exit_code);
  zun::cli::add_collect_command(app, exit_code);
  zun::cli::add_check_command(app, exit_code);
  zun::cli::add_report_command(app, exit_code);
  zun::cli::add_help_command(app, exit_code);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) { // --help, --version
      app.exit(error);
      if (std::cout.flush())
        return 0;
      fmt::print(stderr, "zun: cannot write to standard output\n");
      return zun::exit_system;
    }
    // One line, in zun's voice, naming the command whose line is wrong.
    std::string command = "zun";
    for (const CLI::App* parsed = &app; !parsed->get_subcommands().empty();) {
      parsed = parsed->get_subcommands().front();
      command += " " + parsed->get_name();
    }
    std::string message = error.what();
    if (command == "zun" && argc > 1 && argv[1][0] != '-') {
      std::string names;
      for (const CLI::App* subcommand : app.get_subcommands({}))
        names += (names.empty() ? "" : ", ") + subcommand->get_name();
      message = fmt::format("'{}' is not a command of zun ({})", argv[1], names);
    }
    // The parser quotes what was typed: one line, whatever it holds.
    fmt::print(stderr, "{}: {}; see {} --help\n", command, zun::host::escaped(message), command);
    return zun::exit_usage;
  } catch (const std::bad_alloc&) {
    fmt::print(stderr, "zun: not enough memory\n");
    return zun::exit_system;
  } catch (const std::exception& fault) {
    fmt::print(stderr, "zun: {}\n", fault.what());
    return zun::exit_system;
  }
  return exit_code;
}
