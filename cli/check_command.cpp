// zun check FILE.jsonl...: the plug-in's runs of results files run again and compared field by
// field, one line per mismatch and a count.
#include <memory>
#include <system_error>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/run_options.hpp"
#include "io/escape.hpp"
#include "io/exit_codes.hpp"
#include "io/sha256.hpp"
#include "sweep/check.hpp"
#include "sweep/results_files.hpp"

namespace zun::cli {

namespace {

// The values as typed. They stay text until check_command parses them, so a bad number ends as
// that handler's failure with its own message.
struct CheckArguments {
  std::vector<std::string> files;
  // Unset means every run, which is why the text "0" can be told from no option and refused.
  std::optional<std::string> sample;
  std::optional<std::string> jobs;
  std::optional<std::string> plugin;
};

// Settles the cheap things first: numbers, plug-in, its hash and the list of files, so that a bad
// argument ends the command before any run is repeated. A differing run is a result, status 1, and
// not a Failure; Failures are kept for a check that could not be done.
Result<int> check_command(const CheckArguments& arguments) {
  host::CheckOptions options;
  if (arguments.sample) {
    const Result<std::uint64_t> sample = parse_unsigned("--sample", *arguments.sample, UINT64_MAX);
    if (!sample)
      return sample.failure();
    if (*sample == 0) // would check nothing and pass
      return failure(exit_usage,
                     "--sample 0 checks no run; give 1 or more, or leave it out for all");
    options.sample = *sample;
  }
  const Result<unsigned> jobs = parse_jobs(arguments.jobs);
  if (!jobs)
    return jobs.failure();
  options.jobs = *jobs;
  Result<std::unique_ptr<host::PluginLibrary>> plugin = load_plugin(arguments.plugin);
  if (!plugin)
    return std::move(plugin).failure();
  // Hashes the file at the path the loaded library reports, so the default plug-in is covered as
  // well as one named with --plugin. A file that cannot be hashed ends with the status of an
  // unloadable plug-in, whatever status file_sha256 gave.
  const Result<std::string> sha = host::file_sha256((*plugin)->path());
  if (!sha)
    return failure(exit_plugin_unloadable, "{}", sha.failure().message);
  options.plugin_sha256 = *sha;

  // Folders are expanded to their files here. A failure keeps its own exit status, and only its
  // message is rewritten, escaped for the terminal.
  const Result<results::ResultsFiles> listed = results::results_files(arguments.files);
  if (!listed)
    return failure(listed.failure().exit_status, "{}", host::escaped(listed.failure().message));
  const results::ResultsFiles& files = *listed;
  host::CheckResult check;
  // The standard library throws std::system_error when, for instance, a thread cannot be started.
  try {
    check = host::check_results(**plugin, files.files, options);
  } catch (const std::system_error& fault) {
    return failure(exit_system, "{}", fault.what());
  }
  // Both faults are handled before anything is printed, so a check that ends in one leaves
  // standard output empty and its notes unprinted.
  if (check.fault == host::CheckFault::unreadable)
    return failure(exit_bad_input, "{}", host::escaped(check.error));
  if (check.fault == host::CheckFault::another_plugin)
    return failure(exit_usage, "{}", host::escaped(check.error));
  // Notes go to standard error, which leaves standard output with the mismatch lines and the
  // closing count alone.
  for (const std::string& note : check.notes)
    fmt::print(stderr, "zun check: {}\n", note);
  for (const std::string& mismatch : check.mismatches)
    fmt::print("{}\n", host::escaped(mismatch));
  // The min keeps the subtraction from going below zero: 10 checked and 3 mismatched print 7
  // reproduced, while more mismatched than checked would print 0.
  fmt::print("{} of {} runs checked: {} reproduced, {} differ\n", check.checked, check.checkable,
             check.checked - std::min(check.checked, check.mismatched), check.mismatched);
  // Buffered text may reach the file only at the flush, so ferror asked before it could miss a
  // full disk.
  std::fflush(stdout);
  if (std::ferror(stdout))
    return failure(exit_system, "cannot write to standard output");
  return check.mismatched == 0 ? 0 : 1;
}

} // namespace

// CLI11 stores references to the fields of arguments and fills them during parsing, after this
// function has returned. The handler's copy of the shared pointer keeps them alive until then;
// plain locals would dangle.
void add_check_command(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<CheckArguments>();
  CLI::App* check = app.add_subcommand(
      "check", "Run the plug-in's runs of results files again (one per case) and compare every "
               "field a rerun reproduces: outcome, counts, saves, solution, refutation, fuel, "
               "signature, memory counters, ABI version");
  check->footer("Exit codes: 0 every run checked reproduced; 1 a run differs (one line each on "
                "standard output); 2 bad command line, or the runs were made with another "
                "plug-in; 3 a results file cannot be read; 4 the plug-in cannot be loaded; 6 "
                "a system failure.");
  check
      ->add_option("files", arguments->files,
                   "Results files (JSON lines, or a database zun collect -o FILE.sqlite wrote), or "
                   "folders of them (a sweep's shards)")
      ->required();
  check->add_option("--sample", arguments->sample,
                    "Check K of the runs, chosen evenly through the files (default: all)");
  check->add_option(
      "--jobs", arguments->jobs,
      fmt::format("Runs at once, and results files read at once (default: {})", jobs_default_help));
  check->add_option("--plugin", arguments->plugin, plugin_option_help);
  set_handler(*check, exit_code, [arguments] { return check_command(*arguments); });
}

} // namespace zun::cli
