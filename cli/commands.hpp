// The subcommands of zun, each taking its parsed command line and returning the exit code.
#pragma once

#include <optional>
#include <string>

#include "report/report.hpp"

namespace zun::cli {

struct SolveArguments {
  std::string file;                     // DIMACS file, "-" for standard input
  std::optional<std::string> seed;      // --seed
  std::optional<std::string> variables; // --variables (generated form)
  std::optional<std::string> clauses_per_thousand;
  std::optional<std::string> hyperparameters; // --hyperparameters JSON text
  std::optional<std::string> fuel;
  std::optional<std::string> timeout;
  std::optional<std::string> plugin;
  bool json = false;
};

struct GenerateArguments {
  std::string seed;
  std::string variables;
  std::string clauses_per_thousand;
  std::string output; // empty or "-": standard output
  std::string format = "dimacs";
};

int solve_command(const SolveArguments& arguments);
int generate_command(const GenerateArguments& arguments);
// The HTML page of results files (JSON lines): 0, 3 when the results cannot be read, hold no
// run or --scatter names no two configurations, 6 when the page or the CSV cannot be written.
int report_command(const report::ReportOptions& options);
int help_command(const std::optional<std::string>& plugin);

// The plug-in zun uses without --plugin: libvorant.so in the build tree beside the zun binary
// (../zun-binary/) or in an installed layout (../lib/). Nothing when neither exists; tried lists
// the places looked at.
// The zun binary's own path, when the system can tell it.
std::optional<std::string> zun_binary_path();
std::optional<std::string> default_plugin_path(std::string& tried);

} // namespace zun::cli
