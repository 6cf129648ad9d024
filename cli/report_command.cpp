// zun report: the HTML page of a results file.
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/exit_codes.hpp"
#include "report/report.hpp"

namespace zun::cli {

namespace {

struct ReportArguments {
  std::string results; // JSON lines, one run each
  std::string output;  // the HTML page
};

// 0, 3 when the results cannot be read or hold no run, 6 when the page cannot be written.
int report_command(const ReportArguments& arguments) {
  const auto error = report::write_report(arguments.results, arguments.output);
  if (!error)
    return 0;
  // The page is written through a temporary file beside it; only that can fail to be written.
  const bool unwritable = error->rfind("cannot write ", 0) == 0;
  return fail(unwritable ? exit_system : exit_bad_input, "{}", *error);
}

} // namespace

void add_report_command(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<ReportArguments>();
  CLI::App* report = app.add_subcommand(
      "report", "Write a self-contained HTML page of a results file: solve rate against "
                "clauses per variable for each size, cactus plots against time and fuel, and a "
                "table per difficulty");
  report->footer("Exit codes: 0 the page is written; 2 bad command line; 3 the results "
                 "cannot be read or hold no run; 6 the page cannot be written.");
  report
      ->add_option("results", arguments->results,
                   "JSON lines, one run each (zun bench --out, zun solve --json)")
      ->required();
  report
      ->add_option("-o,--output", arguments->output,
                   "The HTML file to write (replaced only once complete)")
      ->required();
  report->callback([arguments, &exit_code] { exit_code = report_command(*arguments); });
}

} // namespace zun::cli
