// zun report: the HTML page of results files.
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/exit_codes.hpp"
#include "report/report.hpp"

namespace zun::cli {

namespace {

struct ReportArguments {
  std::vector<std::string> results; // JSON-lines files, one run a line
  std::string output;               // the HTML page
  std::string csv;                  // --csv: the per-run table
  std::string scatter;              // --scatter A,B
  CLI::Option* csv_option = nullptr;
  CLI::Option* scatter_option = nullptr;
};

// 0; 3 when the results cannot be read, hold no run or --scatter names no two configurations;
// 6 when the page or the CSV file cannot be written.
int report_command(const ReportArguments& arguments) {
  report::ReportOptions options;
  options.inputs.assign(arguments.results.begin(), arguments.results.end());
  options.output = arguments.output;
  if (arguments.csv_option->count() > 0)
    options.csv = arguments.csv;
  if (arguments.scatter_option->count() > 0)
    options.scatter = arguments.scatter;
  const auto error = report::write_report(options);
  if (!error)
    return 0;
  // The files are written through temporary files beside them; only those can fail to be
  // written.
  const bool unwritable = error->rfind("cannot write ", 0) == 0;
  return fail(unwritable ? exit_system : exit_bad_input, "{}", *error);
}

} // namespace

void add_report_command(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<ReportArguments>();
  CLI::App* report = app.add_subcommand(
      "report", "Write a self-contained HTML page of results files: every configuration "
                "(solver, hyperparameters, fuel) drawn together in cactus plots per family "
                "group, a scatter of two configurations' times, the solve rate against clauses "
                "per variable, and tables per family (PAR-2), difficulty and instance");
  report->footer("Exit codes: 0 the page is written; 2 bad command line; 3 the results cannot "
                 "be read, hold no run, or --scatter names no two configurations; 6 the page or "
                 "the CSV file cannot be written.");
  report
      ->add_option("results", arguments->results,
                   "JSON lines, one run each (zun bench --out, zun solve --json); several files "
                   "are drawn together")
      ->required();
  report
      ->add_option("-o,--output", arguments->output,
                   "The HTML file to write (replaced only once complete)")
      ->required();
  arguments->csv_option = report->add_option(
      "--csv", arguments->csv,
      "Also write the per-run table as comma-separated values (RFC 4180) to this file");
  arguments->scatter_option = report->add_option(
      "--scatter", arguments->scatter,
      "The two configurations of the scatter plot as A,B: numbers from the provenance table (1 "
      "is the first) or labels; default the first two");
  report->callback([arguments, &exit_code] { exit_code = report_command(*arguments); });
}

} // namespace zun::cli
