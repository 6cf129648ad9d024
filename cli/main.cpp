// zun: runs a SAT search plug-in on challenges under a fuel budget and checks what it saves.
#include <CLI/CLI.hpp>

#include "cli/bench.hpp"
#include "cli/collect_command.hpp"
#include "cli/commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/slurm_bench.hpp"
#include "cli/verify.hpp"

namespace {

using zun::cli::GenerateArguments;
using zun::cli::SolveArguments;

// An option's text when it was given on the command line.
std::optional<std::string> given(const CLI::Option* option, const std::string& value) {
  return option->count() > 0 ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
  CLI::App app{"zun: runs a SAT search plug-in (libvorant.so by default) on a challenge under a "
               "fuel budget, in a worker process, and verifies every assignment it saves."};
  app.name("zun");
  app.footer(zun::cli::exit_code_help);
  app.require_subcommand(1);
  app.set_version_flag("--version", "zun 0.1.0");

  const std::string plugin_help =
      "The plug-in to load (default: libvorant.so of the build tree beside zun, ../zun-binary/, "
      "or of an installed layout, ../lib/)";
  const std::string seed_help =
      "Challenge seed: 64 hex digits (byte 0 first) or a decimal integer k (bytes 0 to 7 hold k "
      "little-endian, the rest are zero)";

  SolveArguments solve;
  std::string seed, variables, per_thousand, hyperparameters, fuel, timeout, plugin;
  CLI::App* solve_app = app.add_subcommand(
      "solve", "Solve a DIMACS CNF file, or an instance generated from --seed, --variables and "
               "--clauses-per-thousand");
  solve_app->footer(zun::cli::exit_code_help);
  solve_app->add_option("file", solve.file,
                        "DIMACS CNF file, plain or gzip-compressed; - reads standard input");
  auto* solve_seed = solve_app->add_option("--seed", seed, seed_help + " (default 0)");
  auto* solve_variables = solve_app->add_option("--variables", variables,
                                                "Generate an instance with this many "
                                                "variables (1 to 2147483646)");
  auto* solve_per_thousand = solve_app->add_option(
      "--clauses-per-thousand", per_thousand,
      "Clauses per thousand variables of the generated instance (0 to 4294967295)");
  auto* solve_hyperparameters =
      solve_app->add_option("--hyperparameters", hyperparameters,
                            "Hyperparameter text handed to the plug-in: one JSON "
                            "object, e.g. '{\"max_fuel\": 3e6}'");
  auto* solve_fuel = solve_app->add_option(
      "--fuel", fuel, "Fuel budget stored in __fuel_remaining (default 9223372036854775807)");
  auto* solve_timeout = solve_app->add_option(
      "--timeout", timeout, "Kill the run after this many seconds of wall time (default: none)");
  auto* solve_plugin = solve_app->add_option("--plugin", plugin, plugin_help);
  solve_app->add_flag("--json", solve.json,
                      "Print one JSON object instead of the SAT "
                      "competition output");

  GenerateArguments generate;
  CLI::App* generate_app = app.add_subcommand(
      "generate", "Write the random 3-literal instance of a seed and a difficulty");
  generate_app->footer(zun::cli::exit_code_help);
  generate_app->add_option("--seed", generate.seed, seed_help)->required();
  generate_app
      ->add_option("--variables", generate.variables,
                   "Number of variables (1 to "
                   "2147483646)")
      ->required();
  generate_app
      ->add_option("--clauses-per-thousand", generate.clauses_per_thousand,
                   "Clauses per thousand variables (0 to 4294967295)")
      ->required();
  generate_app->add_option("-o,--output", generate.output,
                           "File to write (replaced only once complete; default: standard "
                           "output)");
  generate_app
      ->add_option("--format", generate.format,
                   "dimacs (default; a comment line records seed and difficulty) or "
                   "json (the Challenge record: seed, num_variables, clauses)")
      ->check(CLI::IsMember({"dimacs", "json"}));

  zun::cli::VerifyArguments verify;
  CLI::App* verify_app = app.add_subcommand(
      "verify", "Check that an assignment satisfies a challenge; name the first clause it leaves "
                "unsatisfied");
  verify_app->footer("Exit codes: 0 every clause is satisfied; 1 a clause is not (the first is "
                     "named); 2 bad command line; 3 the challenge or the solution cannot be read "
                     "or do not fit together.");
  verify_app
      ->add_option("challenge", verify.challenge,
                   "DIMACS CNF file (plain, gzip or xz) or JSON challenge; - reads standard input")
      ->required();
  verify_app
      ->add_option("solution", verify.solution,
                   "The assignment: a file or - (standard input) holding Solution text, a "
                   "string of 0/1 (variable 1 first), SAT competition v lines, or a JSON record "
                   "with a \"solution\" field (zun solve --json); or that text itself")
      ->required();

  zun::cli::BenchArguments bench;
  CLI::App* bench_app = app.add_subcommand(
      "bench", "Sweep seeds over sizes and densities in parallel runs, write one JSON line per "
               "run and print a summary table per difficulty");
  bench_app->footer("Exit codes: 0 every case has a record; 2 bad command line, or --out holds "
                    "results without --resume; 3 bad difficulty or malformed --out file; 4 the "
                    "plug-in cannot be loaded; 6 a run gave no record or --out cannot be "
                    "written.");
  zun::cli::add_bench_options(*bench_app, bench);
  zun::cli::SlurmArguments slurm;
  zun::cli::add_slurm_options(*bench_app, slurm);
  zun::cli::CollectArguments collect;
  CLI::App* collect_app = zun::cli::add_collect_command(app, collect);

  zun::report::ReportOptions report;
  std::vector<std::string> report_inputs;
  std::string report_csv, report_scatter;
  CLI::App* report_app = app.add_subcommand(
      "report", "Write a self-contained HTML page of results files: every configuration (solver, "
                "hyperparameters, fuel) drawn together in cactus plots per family group, a "
                "scatter of two configurations' times, the solve rate against clauses per "
                "variable, and tables per family (PAR-2), difficulty and instance");
  report_app->footer("Exit codes: 0 the page is written; 2 bad command line; 3 the results "
                     "cannot be read, hold no run or --scatter names no two configurations; 6 "
                     "the page or the CSV file cannot be written.");
  report_app
      ->add_option("results", report_inputs,
                   "JSON lines, one run each (zun bench --out, zun solve --json); several files "
                   "are drawn together")
      ->required();
  report_app
      ->add_option("-o,--output", report.output,
                   "The HTML file to write (replaced only once complete)")
      ->required();
  auto* report_csv_option = report_app->add_option(
      "--csv", report_csv, "Also write the per-run table as comma-separated values to this file");
  auto* report_scatter_option = report_app->add_option(
      "--scatter", report_scatter,
      "The two configurations of the scatter plot, A,B: numbers from the provenance table (1 "
      "is the first) or labels; default the first two");

  std::string help_plugin;
  CLI::App* help_app = app.add_subcommand("help", "Print the plug-in's help text");
  auto* help_plugin_option = help_app->add_option("--plugin", help_plugin, plugin_help);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : zun::cli::exit_usage;
  }

  if (solve_app->parsed()) {
    solve.seed = given(solve_seed, seed);
    solve.variables = given(solve_variables, variables);
    solve.clauses_per_thousand = given(solve_per_thousand, per_thousand);
    solve.hyperparameters = given(solve_hyperparameters, hyperparameters);
    solve.fuel = given(solve_fuel, fuel);
    solve.timeout = given(solve_timeout, timeout);
    solve.plugin = given(solve_plugin, plugin);
    return zun::cli::solve_command(solve);
  }
  if (report_app->parsed()) {
    report.inputs.assign(report_inputs.begin(), report_inputs.end());
    if (report_csv_option->count() > 0)
      report.csv = report_csv;
    if (report_scatter_option->count() > 0)
      report.scatter = report_scatter;
    return zun::cli::report_command(report);
  }
  if (verify_app->parsed())
    return zun::cli::verify_command(verify);
  if (bench_app->parsed())
    return zun::cli::bench_or_slurm_command(bench, slurm);
  if (collect_app->parsed())
    return zun::cli::collect_command(collect);
  if (generate_app->parsed())
    return zun::cli::generate_command(generate);
  return zun::cli::help_command(given(help_plugin_option, help_plugin));
}
