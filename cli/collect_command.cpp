// zun collect FOLDER: the shards of a sweep's results folder merged, one run per case, and their
// summary table.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/output_guard.hpp"
#include "cluster/batch_script.hpp"
#include "cluster/collect.hpp"
#include "cluster/sweep_manifest.hpp"
#include "io/exit_codes.hpp"
#include "io/output_file.hpp"
#include "sweep/results_sqlite.hpp"
#include "sweep/summary.hpp"

namespace zun::cli {

namespace {

struct CollectArguments {
  std::string folder;              // the results folder of zun bench --slurm
  std::string out;                 // -o: write the merged JSON lines here; empty: do not
  std::string by = "family";       // the summary's rows: "family" or "instance"
  std::optional<std::string> jobs; // shards read at once (default: the cores online)
};

// Shards named one by one in the progress line; beyond, a count.
constexpr std::size_t shards_named = 20;

// On standard error: how much of the sweep is in, and which tasks to rerun for the rest.
void print_progress(const std::string& folder, const cluster::SweepProgress& progress) {
  if (progress.incomplete.empty()) {
    fmt::print(stderr, "zun collect: all {} cases of the sweep are in\n", progress.cases);
  } else {
    std::string where, tasks;
    for (std::size_t i = 0; i < progress.incomplete.size() && i < shards_named; ++i) {
      const auto& [shard, missing] = progress.incomplete[i];
      where += fmt::format("{}{} in shard {}", i == 0 ? "" : ", ", missing, shard);
    }
    for (std::size_t i = 0; i < progress.rerun.size() && i < shards_named; ++i)
      tasks += fmt::format("{}{}", i == 0 ? "" : ",", progress.rerun[i]);
    if (progress.incomplete.size() > shards_named)
      where +=
          fmt::format(" and more in {} other shards", progress.incomplete.size() - shards_named);
    fmt::print(stderr,
               "zun collect: {} of {} cases of the sweep are in; missing: {}\n"
               "zun collect: once the job array has ended, rerun those tasks: sbatch --array={}{} "
               "{}\n",
               progress.done, progress.cases, where, tasks,
               progress.rerun.size() > shards_named ? ",..." : "",
               cluster::shell_word(folder + "/" + cluster::script_file_name));
  }
  if (progress.foreign > 0)
    fmt::print(stderr, "zun collect: {} runs in {} are no case of its sweep\n", progress.foreign,
               folder);
}

// Why -o cannot take the merge, empty when it can: the merge replaces its output, so never a
// shard it reads (a task may still append to it), nor another file a running task holds locked.
std::string output_refused(const CollectArguments& arguments, const cluster::ShardList& shards) {
  std::vector<std::string> read = shards.files;
  read.push_back(arguments.folder + "/" + cluster::manifest_file_name);
  read.push_back(arguments.folder + "/" + cluster::script_file_name);
  std::string refused = output_is_input("-o", arguments.out, read);
  if (refused.empty())
    refused = output_in_use("-o", arguments.out);
  return refused;
}

// What the merge sums up as it reaches each run, so that no tool here holds the runs.
struct MergeTotals {
  results::SummaryTotals totals;
  std::vector<results::RunRecord> runs;        // for the table by instance only
  std::optional<cluster::ProgressTally> tally; // when the folder has its sweep's manifest
};

// The merge hands each header and each run to put (false: its writer failed).
using Put = std::function<bool(std::string_view line)>;

// One pass over the shards: each merged run is written to -o in its form (none, a SQLite
// database, JSON lines) and summed up in sums. The merge's end, or its failure: shards that cannot
// be merged (bad input), else -o that could not be written.
Result<cluster::MergeEnd> merge_to_output(const CollectArguments& arguments, unsigned jobs,
                                          const cluster::ShardList& shards,
                                          const std::optional<cluster::SweepManifest>& manifest,
                                          MergeTotals& sums) {
  cluster::MergeEnd merged;
  Result<void> written;
  auto merge = [&](const Put& put_header, const Put& put_run) {
    merged = cluster::merge_shards(
        shards, jobs,
        [&](const std::vector<std::string>& lines) {
          for (const std::string& line : lines)
            if (!put_header(line))
              return false;
          return true;
        },
        [&](const cluster::CollectedRun& run, results::RunRecord&& record) {
          if (!put_run(run.line))
            return false;
          sums.totals.add(record);
          if (sums.tally)
            sums.tally->add(run.key);
          if (arguments.by == "instance")
            sums.runs.push_back(std::move(record));
          return true;
        });
    return merged.error.empty();
  };
  if (arguments.out.empty()) {
    const Put nowhere = [](std::string_view) { return true; };
    merge(nowhere, nowhere);
  } else if (results::is_sqlite_path(arguments.out)) {
    // The queryable form: table runs, and the sweep's plan and headers in table meta.
    results::SqliteRunsWriter database;
    std::vector<std::pair<std::string, std::string>> meta{{"source", arguments.folder},
                                                          {"written", results::utc_now()}};
    if (manifest)
      meta.emplace_back("sweep", cluster::manifest_text(*manifest));
    Result<void> stored = database.open(arguments.out);
    if (stored && merge(
                      [&meta](std::string_view line) {
                        meta.emplace_back(fmt::format("sweep_header_{}", meta.size()),
                                          std::string(line));
                        return true;
                      },
                      [&](std::string_view line) {
                        stored = database.add(line);
                        return stored.has_value();
                      }))
      stored = database.finish(meta);
    written = std::move(stored);
  } else {
    written = host::write_output(arguments.out, [&merge](std::FILE* out) {
      // The shards' headers together at the top: together they tell where the runs below ran.
      const Put put = [out](std::string_view line) {
        return std::fwrite(line.data(), 1, line.size(), out) == line.size() &&
               std::fputc('\n', out) != EOF;
      };
      return merge(put, put);
    });
  }
  if (!merged.error.empty())
    return Failure{exit_bad_input, std::move(merged.error)};
  if (!written)
    return std::move(written).failure();
  return merged;
}

Result<int> collect_command(const CollectArguments& arguments) {
  const Result<unsigned> jobs = parse_jobs(arguments.jobs);
  if (!jobs)
    return jobs.failure();
  const Result<cluster::ShardList> listed = cluster::list_shards(arguments.folder);
  if (!listed)
    return listed.failure();
  const cluster::ShardList& shards = *listed;
  if (shards.files.empty())
    return failure(exit_bad_input, "{} holds no shard file (*.jsonl) yet", arguments.folder);
  if (!arguments.out.empty())
    if (const std::string refused = output_refused(arguments, shards); !refused.empty())
      return failure(exit_usage, "{}", refused);
  const Result<std::optional<cluster::SweepManifest>> manifest_read =
      cluster::read_manifest(arguments.folder + "/" + cluster::manifest_file_name);
  if (!manifest_read)
    return manifest_read.failure();
  const std::optional<cluster::SweepManifest>& manifest = *manifest_read;

  MergeTotals sums;
  if (manifest)
    sums.tally.emplace(*manifest);
  const Result<cluster::MergeEnd> merge = merge_to_output(arguments, *jobs, shards, manifest, sums);
  if (!merge)
    return merge.failure();
  const cluster::MergeEnd& merged = *merge;
  for (const std::string& note : merged.notes)
    fmt::print(stderr, "zun collect: {}\n", note);
  const std::vector<results::SummaryRow> rows = sums.totals.rows();
  const std::string table = arguments.by == "instance" ? results::instance_table(sums.runs)
                                                       : results::summary_table(rows);
  fmt::print(
      stderr, "zun collect: {} runs from {} files in {}{}\n", merged.runs, merged.files.size(),
      arguments.folder,
      merged.repeated == 0 ? "" : fmt::format(" ({} repeated runs counted once)", merged.repeated));
  if (sums.tally)
    print_progress(arguments.folder, sums.tally->progress());
  for (const std::string& warning : results::failure_warnings(rows))
    fmt::print(stderr, "zun collect: warning: {}\n", warning);
  std::fwrite(table.data(), 1, table.size(), stdout);
  return 0;
}

} // namespace

void add_collect_command(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<CollectArguments>();
  CLI::App* collect = app.add_subcommand(
      "collect", "Merge the shard files (*.jsonl) of a results folder, one run per case, and "
                 "print their summary table");
  collect->footer(
      "Exit codes: 0 merged (also with cases missing); 2 bad command line, or -o "
      "names a shard, the sweep's own files or a file a running task holds locked; 3 the "
      "folder cannot be read, holds no shard file, a malformed line or a damaged "
      "sweep.json; 6 the merged file cannot be written.");
  collect
      ->add_option("folder", arguments->folder,
                   "The results folder (the --out of zun bench --slurm)")
      ->required();
  collect->add_option("-o,--output,--out", arguments->out,
                      "Also write the merged runs to this file: JSON lines, or a SQLite database "
                      "(table runs, one row a run) when its name ends in .sqlite, .sqlite3 or .db; "
                      "for zun report, replaced only once complete");
  collect
      ->add_option("--by", arguments->by,
                   "The summary's rows: family (and difficulty; the default) or instance")
      ->check(CLI::IsMember({"family", "instance"}));
  collect->add_option("--jobs", arguments->jobs,
                      fmt::format("Shards read at once, each on a thread; the same merge as one "
                                  "at a time (default: {})",
                                  jobs_default_help));
  set_handler(*collect, exit_code, [arguments] { return collect_command(*arguments); });
}

} // namespace zun::cli
