// zun bench: a sweep run here, on this machine, or handed to the cluster (slurm_bench).
#include "cli/bench_command.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <system_error>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/slurm_bench.hpp"
#include "io/decimal.hpp"
#include "runtime/stop_request.hpp"
#include "sweep/summary.hpp"

namespace zun::cli {

namespace {

// The items of a comma-separated list, blanks around them dropped.
std::vector<std::string> list_items(std::string_view text) {
  std::vector<std::string> items;
  for (;;) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
      item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
      item.remove_suffix(1);
    items.emplace_back(item);
    if (comma == std::string_view::npos)
      return items;
    text.remove_prefix(comma + 1);
  }
}

// Cases one sweep may run (each is a record in memory), and cases a plan may hold (each is a
// step of the walk that picks a shard's cases).
constexpr std::uint64_t max_cases = std::uint64_t{1} << 32;
constexpr std::uint64_t max_plan_cases = std::uint64_t{1} << 40;

// "A..B" or "A"; false with error set when it is neither, or B < A.
bool parse_seed_range(std::string_view text, std::uint64_t& first, std::uint64_t& last,
                      std::string& error) {
  const std::size_t dots = text.find("..");
  const std::string_view a = text.substr(0, dots);
  const std::string_view b = dots == std::string_view::npos ? a : text.substr(dots + 2);
  constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  const auto low = host::all_digits(a) ? host::parse_decimal(a, limit) : std::nullopt;
  const auto high = host::all_digits(b) ? host::parse_decimal(b, limit) : std::nullopt;
  if (!low || !high) {
    error = fmt::format("--seeds '{}' is not a range A..B of decimal seeds below 2^64", text);
    return false;
  }
  if (*high < *low) {
    error = fmt::format("--seeds '{}' is empty: {} is below {}", text, *high, *low);
    return false;
  }
  first = *low;
  last = *high;
  return true;
}

// "I/N" with 0 <= I < N.
std::optional<host::Shard> parse_shard(std::string_view text, std::string& error) {
  const std::size_t slash = text.find('/');
  const std::string_view i = text.substr(0, slash);
  const std::string_view n = slash == std::string_view::npos ? "" : text.substr(slash + 1);
  constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  const auto index = host::all_digits(i) ? host::parse_decimal(i, limit) : std::nullopt;
  const auto count = host::all_digits(n) ? host::parse_decimal(n, limit) : std::nullopt;
  if (!index || !count || *count == 0 || *index >= *count) {
    error = fmt::format("--shard '{}' is not I/N with 0 <= I < N", text);
    return std::nullopt;
  }
  return host::Shard{*index, *count};
}

} // namespace

std::optional<BenchSettings> read_bench_arguments(const BenchArguments& arguments,
                                                  std::string& error, int& exit_code) {
  BenchSettings settings;
  exit_code = exit_usage;
  if (!parse_seed_range(arguments.seeds, settings.plan.first_seed, settings.plan.last_seed, error))
    return std::nullopt;
  if (arguments.shard) {
    const auto shard = parse_shard(*arguments.shard, error);
    if (!shard)
      return std::nullopt;
    settings.shard = *shard;
  }
  if (arguments.resume && !arguments.out) {
    error = "--resume continues the sweep of an --out file; name it";
    return std::nullopt;
  }
  const auto run = read_run_options(arguments.run, error);
  if (!run)
    return std::nullopt;
  settings.options.run = *run;
  if (arguments.jobs) {
    const auto jobs = parse_unsigned("--jobs", *arguments.jobs, 4096, error);
    if (!jobs)
      return std::nullopt;
    if (*jobs == 0) {
      error = "--jobs 0: at least one run must go at a time";
      return std::nullopt;
    }
    settings.options.jobs = static_cast<unsigned>(*jobs);
  } else {
    settings.options.jobs = static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  }
  settings.options.out = arguments.out.value_or("");
  settings.options.resume = arguments.resume;
  settings.options.progress = isatty(STDERR_FILENO) == 1;

  exit_code = exit_bad_input;
  std::set<std::pair<std::uint64_t, std::uint32_t>> listed;
  for (const std::string& n : list_items(arguments.variables)) {
    for (const std::string& k : list_items(arguments.clauses_per_thousand)) {
      const auto difficulty = parse_difficulty(n, k, error);
      if (!difficulty)
        return std::nullopt;
      if (!listed.emplace(difficulty->num_variables, difficulty->clauses_per_thousand_variables)
               .second) {
        error = fmt::format("{} variables at {} clauses per thousand is listed twice",
                            difficulty->num_variables, difficulty->clauses_per_thousand_variables);
        return std::nullopt;
      }
      settings.plan.difficulties.push_back(*difficulty);
    }
  }
  // The plan is walked case by case, and a shard's cases are held in memory.
  const unsigned __int128 cases =
      (static_cast<unsigned __int128>(settings.plan.last_seed - settings.plan.first_seed) + 1) *
      settings.plan.difficulties.size();
  exit_code = exit_usage;
  if (cases > max_plan_cases) {
    error = fmt::format("--seeds {} on {} difficulties is more than {} cases", arguments.seeds,
                        settings.plan.difficulties.size(), max_plan_cases);
    return std::nullopt;
  }
  if (cases / settings.shard.count > max_cases) {
    error = fmt::format("--seeds {} on {} difficulties is more than {} cases for one machine; "
                        "split it with --shard",
                        arguments.seeds, settings.plan.difficulties.size(), max_cases);
    return std::nullopt;
  }
  settings.cases = static_cast<std::uint64_t>(cases);
  return settings;
}

namespace {

int bench_command(const BenchArguments& arguments) {
  std::string error;
  int code = 0;
  const auto settings = read_bench_arguments(arguments, error, code);
  if (!settings)
    return fail(code, "{}", error);
  LoadedPlugin plugin = load_plugin(arguments.run.plugin);
  if (!plugin.library)
    return plugin.exit_code;

  const std::vector<host::SweepCase> cases = host::sweep_cases(settings->plan, settings->shard);
  host::SweepResult sweep;
  // From here SIGINT and SIGTERM stop the sweep: no case starts after them, the running ones
  // end unrecorded, and the summary of what the file holds is printed.
  host::catch_stop_signals();
  try {
    sweep = host::run_sweep(*plugin.library, cases, settings->options);
  } catch (const std::system_error& fault) {
    return fail(exit_system, "{}", fault.what());
  }
  if (sweep.fault == host::SweepFault::results_in_the_way ||
      sweep.fault == host::SweepFault::results_mismatch)
    return fail(exit_usage, "{}", sweep.error);
  if (sweep.fault == host::SweepFault::results_malformed)
    return fail(exit_bad_input, "{}", sweep.error);
  for (const std::string& failure : sweep.failures)
    fmt::print(stderr, "zun: no result for {}\n", failure);
  if (sweep.skipped > 0)
    fmt::print(stderr, "zun bench: {} of {} cases were already in {}\n", sweep.skipped, sweep.cases,
               settings->options.out);
  const std::string table = results::summary_table(results::summarize_runs(sweep.runs));
  std::fwrite(table.data(), 1, table.size(), stdout);
  if (!sweep.error.empty())
    return fail(exit_system, "{}", sweep.error);
  if (sweep.stopped_by != 0) {
    const std::uint64_t left = sweep.cases - sweep.skipped - sweep.ran - sweep.failures.size();
    fmt::print(stderr, "zun bench: interrupted by {}: {} of {} cases not run{}\n",
               host::stop_signal_name(sweep.stopped_by), left, sweep.cases,
               settings->options.out.empty() ? ""
                                             : "; run the same command with --resume to go on");
    return 128 + sweep.stopped_by; // as a shell reports a process a signal ended
  }
  return sweep.failures.empty() ? 0 : exit_system;
}

// With --slurm the sweep goes to the cluster, else it runs here; the other --slurm-* options are
// refused without --slurm.
int bench_or_slurm_command(const BenchArguments& bench, const SlurmArguments& slurm) {
  if (slurm.slurm)
    return slurm_bench_command(bench, slurm);
  if (slurm.tasks || !slurm.options.empty() || slurm.no_submit)
    return fail(exit_usage, "{} goes with --slurm",
                slurm.tasks       ? "--slurm-tasks"
                : slurm.no_submit ? "--slurm-no-submit"
                                  : "--slurm-option");
  return bench_command(bench);
}

} // namespace

void add_bench_command(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<BenchArguments>();
  auto slurm = std::make_shared<SlurmArguments>();
  CLI::App* bench = app.add_subcommand(
      "bench", "Sweep seeds over sizes and densities in parallel runs, write one JSON line per "
               "run and print a summary table per difficulty");
  bench->footer("Exit codes: 0 every case has a record; 2 bad command line, or --out holds "
                "results without --resume; 3 bad difficulty or malformed --out file; 4 the "
                "plug-in cannot be loaded; 6 a run gave no record or --out cannot be "
                "written.");
  bench
      ->add_option("--seeds", arguments->seeds,
                   "Seeds A..B (decimal, both included; k means bytes 0 to 7 hold k little-endian, "
                   "the rest zero), or one seed A")
      ->required();
  bench
      ->add_option("--variables", arguments->variables,
                   "Comma-separated variable counts (each 1 to 2147483646)")
      ->required();
  bench
      ->add_option("--clauses-per-thousand", arguments->clauses_per_thousand,
                   "Comma-separated densities, clauses per thousand variables (each 0 to "
                   "4294967295); every count runs at every density")
      ->required();
  add_run_options(*bench, arguments->run, "every run", false);
  bench->add_option(
      "--jobs", arguments->jobs,
      "Runs at once, each in worker processes of its own (default: the cores online)");
  bench->add_option("-o,--output,--out", arguments->out,
                    "Append one JSON line per finished run to this file (the fields of zun solve "
                    "--json plus seed and clauses_per_thousand_variables)");
  bench->add_flag("--resume", arguments->resume,
                  "Continue the sweep in --out: skip the cases it holds (a half-written last line "
                  "is dropped) and append the rest");
  bench->add_option("--shard", arguments->shard,
                    "I/N: run only cases I, I+N, I+2N, ... (0 <= I < N) of the sweep, whose cases "
                    "go difficulty by difficulty (sizes outer, densities inner), seed by seed");
  add_slurm_options(*bench, *slurm);
  set_handler(*bench, exit_code,
              [arguments, slurm] { return bench_or_slurm_command(*arguments, *slurm); });
}

} // namespace zun::cli
