// zun report: the HTML page of results files.
#include <filesystem>
#include <memory>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/output_guard.hpp"
#include "io/escape.hpp"
#include "io/exit_codes.hpp"
#include "io/output_file.hpp"
#include "report/report.hpp"
#include "sweep/results_files.hpp"

namespace zun::cli {

namespace {

struct ReportArguments {
  std::vector<std::string> results; // JSON-lines files, one run a line
  std::string output;               // the HTML page
  std::string csv;                  // --csv: the per-run table
  std::string scatter;              // --scatter A,B
  std::optional<std::string> jobs;  // files read at once (default: the cores online)
  std::string figures;              // --figures DIR: each chart as an SVG file
  unsigned group_depth = 0;         // --group-depth K
  CLI::Option* csv_option = nullptr;
  CLI::Option* scatter_option = nullptr;
  CLI::Option* figures_option = nullptr;
  CLI::Option* group_depth_option = nullptr;
};

// 0; 2 when the page or the CSV file would replace a results file read (or each other, or a
// file a sweep appends to); 3 when the results cannot be read, hold no run, --scatter names no
// two configurations, or the runs changed before the CSV file was written from them; 6 when the
// page or the CSV file cannot be written (the CSV file is written first).
Result<int> report_command(const ReportArguments& arguments) {
  report::ReportRequest request;
  request.inputs = arguments.results;
  const Result<unsigned> jobs = parse_jobs(arguments.jobs);
  if (!jobs)
    return jobs.failure();
  request.jobs = *jobs;
  // A folder is read as its shards; the outputs may replace none of them either.
  const Result<results::ResultsFiles> read = results::results_files(arguments.results);
  if (!read)
    return failure(read.failure().exit_status, "{}", host::escaped(read.failure().message));
  std::vector<std::string> inputs = read->files;
  request.csv = arguments.csv_option->count() > 0;
  if (arguments.scatter_option->count() > 0)
    request.scatter = arguments.scatter;
  if (arguments.group_depth_option->count() > 0)
    request.group_depth = arguments.group_depth;
  // The page and the CSV file replace what they name: never a results file read, or each other.
  std::string refused = output_is_input("-o", arguments.output, inputs);
  if (request.csv && refused.empty())
    refused = output_is_input("--csv", arguments.csv, inputs);
  if (request.csv && refused.empty() &&
      !output_is_input("--csv", arguments.csv, {arguments.output}).empty())
    refused = fmt::format("-o and --csv name the same file, {}: name two files",
                          host::escaped(arguments.output));
  if (refused.empty())
    refused = output_in_use("-o", arguments.output);
  if (request.csv && refused.empty())
    refused = output_in_use("--csv", arguments.csv);
  if (!refused.empty())
    return failure(exit_usage, "{}", refused);
  const Result<report::ReportTexts> made = report::make_report(request);
  if (!made)
    return made.failure();
  const report::ReportTexts& texts = *made;
  for (const std::string& note : texts.notes)
    fmt::print(stderr, "zun report: {}\n", host::escaped(note));
  // The figures' files, each refused before anything is written if it is a results file read.
  std::vector<std::string> figure_paths;
  if (arguments.figures_option->count() > 0)
    for (const report::Figure& figure : texts.figures) {
      figure_paths.push_back(
          (std::filesystem::path(arguments.figures) / figure.file_name).string());
      if (const std::string refused = output_is_input("--figures", figure_paths.back(), inputs);
          !refused.empty())
        return failure(exit_usage, "{}", refused);
    }
  const auto text_writer = [](const std::string& text) {
    return [&text](std::FILE* out) {
      return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    };
  };
  if (request.csv) {
    std::string changed;
    Result<void> written = host::write_output(
        arguments.csv, [&](std::FILE* out) { return texts.write_csv(out, changed); });
    if (!changed.empty())
      return failure(exit_bad_input, "--csv {}: {}", arguments.csv, host::escaped(changed));
    if (!written)
      return std::move(written).failure();
  }
  if (arguments.figures_option->count() > 0) {
    std::error_code made;
    std::filesystem::create_directories(arguments.figures, made);
    if (made)
      return failure(exit_system, "--figures {}: cannot make the folder: {}", arguments.figures,
                     made.message());
    for (std::size_t f = 0; f < texts.figures.size(); ++f)
      if (Result<void> written =
              host::write_output(figure_paths[f], text_writer(texts.figures[f].svg));
          !written)
        return std::move(written).failure();
  }
  if (Result<void> written = host::write_output(arguments.output, text_writer(texts.page));
      !written)
    return std::move(written).failure();
  return 0;
}

} // namespace

void add_report_command(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<ReportArguments>();
  CLI::App* report = app.add_subcommand(
      "report", "Write a self-contained HTML page of results files: every configuration "
                "(solver, hyperparameters, fuel) drawn together in cactus plots of instances per "
                "family group with the virtual best solver, the distribution of run times, a "
                "square scatter of two configurations' times, run-time distributions with "
                "exponential fits for instances run on 10 seeds or more, the solve rate against "
                "clauses per variable, and tables of unique solves and PAR-2 per instance, "
                "family, difficulty and instance");
  report->footer("Exit codes: 0 the page is written; 2 bad command line, or -o, --csv or a "
                 "figure names a results file read (also through a link), the other output, or a "
                 "file a sweep is appending to; 3 the results cannot be read, hold no run, "
                 "--scatter names no two configurations, or changed before the CSV file was "
                 "written from them; 6 the page, the CSV file or a figure "
                 "cannot be written.");
  report
      ->add_option("results", arguments->results,
                   "JSON lines, one run each (zun bench --out, zun solve --json), or folders of "
                   "them (a sweep's shards, *.jsonl); several are drawn together")
      ->required();
  report->add_option("--jobs", arguments->jobs,
                     "Results files read at once, a folder's shards above all (default: the "
                     "cores online)");
  report
      ->add_option("-o,--output", arguments->output,
                   "The HTML file to write (replaced only once complete; - for standard output)")
      ->required();
  arguments->csv_option = report->add_option(
      "--csv", arguments->csv,
      "Also write the per-run table as comma-separated values (RFC 4180) to this file");
  arguments->scatter_option = report->add_option(
      "--scatter", arguments->scatter,
      "The two configurations of the scatter plot as A,B: numbers from the provenance table (1 "
      "is the first) or labels; default the two with the most instances in common");
  arguments->figures_option = report->add_option(
      "--figures", arguments->figures,
      "Also write every chart as a standalone SVG file into this folder (made when missing), "
      "named by chart: cactus-all.svg, runtime-cdf.svg, scatter-A-B.svg, ...");
  arguments->group_depth_option =
      report
          ->add_option("--group-depth", arguments->group_depth,
                       "Group families for the cactus plots by their first K folders (default: "
                       "a plot per family up to 8 families, else by the first folder)")
          ->check(CLI::Range(1u, 1000u));
  set_handler(*report, exit_code, [arguments] { return report_command(*arguments); });
}

} // namespace zun::cli
