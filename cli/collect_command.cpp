#include "cli/collect_command.hpp"

#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/challenge_writer.hpp"
#include "cli/command_support.hpp"
#include "cli/exit_codes.hpp"
#include "cluster/collect.hpp"
#include "host/summary.hpp"

namespace zun::cli {

CLI::App* add_collect_command(CLI::App& app, CollectArguments& arguments) {
  CLI::App* collect = app.add_subcommand(
      "collect", "Merge the shard files (*.jsonl) of a results folder, one run per case, and "
                 "print their summary table");
  collect->footer("Exit codes: 0 merged; 2 bad command line; 3 the folder cannot be read, holds "
                  "no shard file or a malformed line; 6 the merged file cannot be written.");
  collect
      ->add_option("folder", arguments.folder,
                   "The results folder (the --out of zun bench --slurm)")
      ->required();
  collect->add_option("-o,--out", arguments.out,
                      "Also write the merged JSON lines to this file (for zun report; replaced "
                      "only once complete)");
  return collect;
}

int collect_command(const CollectArguments& arguments) {
  const cluster::Collection collection = cluster::collect_results(arguments.folder);
  if (!collection.error.empty())
    return fail(exit_bad_input, "{}", collection.error);
  if (collection.files.empty())
    return fail(exit_bad_input, "{} holds no shard file (*.jsonl) yet", arguments.folder);
  for (const std::string& note : collection.notes)
    fmt::print(stderr, "zun collect: {}\n", note);

  const std::string merged = cluster::merged_lines(collection);
  if (!arguments.out.empty()) {
    const std::string error = write_output(arguments.out, [&merged](std::FILE* out) {
      return std::fwrite(merged.data(), 1, merged.size(), out) == merged.size();
    });
    if (!error.empty())
      return fail(exit_system, "{}", error);
  }
  std::istringstream lines(merged);
  const host::SummaryText summary = host::summarize_results(lines, arguments.folder);
  if (!summary.error.empty())
    return fail(exit_bad_input, "{}", summary.error);
  fmt::print(stderr, "zun collect: {} runs from {} files in {}{}\n", collection.runs.size(),
             collection.files.size(), arguments.folder,
             collection.repeated == 0
                 ? ""
                 : fmt::format(" ({} repeated runs counted once)", collection.repeated));
  std::fwrite(summary.table.data(), 1, summary.table.size(), stdout);
  std::fflush(stdout);
  return std::ferror(stdout) ? fail(exit_system, "cannot write to standard output") : 0;
}

} // namespace zun::cli
