// zun solve: one challenge (a DIMACS or JSON file, or a generated instance) run through the
// plug-in, its saves verified, the result printed in SAT competition form or as one JSON record.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/run_options.hpp"
#include "cli/solve_output.hpp"
#include "cli/solve_progress.hpp"
#include "io/exit_codes.hpp"
#include "io/generated_instance.hpp"
#include "io/output_file.hpp"
#include "io/seed_text.hpp"
#include "io/sha256.hpp"
#include "runtime/memory_estimate.hpp"
#include "runtime/portfolio.hpp"
#include "runtime/refutation.hpp"
#include "runtime/restarts.hpp"
#include "runtime/run_challenge.hpp"
#include "runtime/search_plan.hpp"
#include "runtime/stop_request.hpp"
#include "runtime/verify.hpp"

namespace zun::cli {

namespace {

using satisfiability::Challenge;

struct SolveArguments {
  std::string file; // DIMACS or JSON challenge file, "-" for standard input
  std::optional<std::string> seed;
  std::optional<std::string> variables; // the generated form
  std::optional<std::string> clauses_per_thousand;
  RunArguments run;
  std::optional<std::string> max_input_bytes;
  bool json = false;
  bool quiet = false;                   // -q: only the s line and the v lines
  bool verbose = false;                 // -v: the solver's plan too
  bool no_witness = false;              // -n: no v lines
  std::optional<std::string> witness;   // -w FILE: the v lines go there
  std::optional<std::string> portfolio; // --portfolio N: N workers on seeds derived from --seed
  std::optional<std::string> progress_interval; // -v: seconds between progress lines
  bool restarts = false; // --restarts: go on through the next seeds after an unsolved run
};

int exit_code_of(host::Outcome outcome) {
  switch (outcome) {
  case host::Outcome::solved:
    return exit_solved;
  case host::Outcome::unsolved:
  case host::Outcome::fuel_exhausted:
  case host::Outcome::timed_out:
    return exit_not_solved;
  case host::Outcome::invalid_challenge:
    return exit_bad_input;
  case host::Outcome::crashed:
  case host::Outcome::out_of_memory:
  case host::Outcome::plugin_error:
    return exit_plugin_failed;
  case host::Outcome::interrupted: // solve_command ends with 128 + the signal instead
    return exit_not_solved;
  case host::Outcome::unsatisfiable: // the ends of a contender's or a sweep's run
  case host::Outcome::invalid_input:
  case host::Outcome::solver_error:
  case host::Outcome::wrong:
    break;
  }
  return exit_plugin_failed;
}

// The seed as --seed takes it: the decimal integer when only its first 8 bytes are set (the
// form without ambiguity), else its 64 hex digits.
std::string seed_argument(const satisfiability::Seed& seed) {
  std::uint64_t low = 0;
  for (std::size_t b = 0; b < 8; ++b)
    low |= static_cast<std::uint64_t>(seed[b]) << (8 * b);
  const bool only_low = std::all_of(seed.begin() + 8, seed.end(), [](auto b) { return b == 0; });
  return only_low ? std::to_string(low) : host::seed_hex(seed);
}

// The settings read from the command line before the challenge.
struct SolveSetup {
  std::string file; // "-" for standard input; empty for a generated instance
  bool generated = false;
  bool portfolio = false; // --portfolio, even of 1 worker: the record says so
  std::size_t workers = 1;
  satisfiability::Seed seed{};
  host::RunOptions options;
  host::InputLimits limits;
  std::optional<host::PortfolioRestarts> restarts;
  double progress_interval = 5;
};

// The options that exclude each other or go together; a usage failure.
Result<void> refuse_conflicts(const SolveArguments& arguments) {
  const bool generated = arguments.variables || arguments.clauses_per_thousand;
  if (generated && !arguments.file.empty())
    return failure(exit_usage, "solve takes a FILE or --variables with --clauses-per-thousand, not "
                               "both");
  if (generated && !(arguments.variables && arguments.clauses_per_thousand))
    return failure(exit_usage, "--variables and --clauses-per-thousand go together");
  if (arguments.quiet && arguments.verbose)
    return failure(exit_usage, "--quiet and --verbose exclude each other");
  if (arguments.no_witness && arguments.witness)
    return failure(exit_usage, "--no-witness and --witness exclude each other");
  if (arguments.json && (arguments.quiet || arguments.verbose || arguments.no_witness))
    return failure(exit_usage,
                   "--json prints one record; --quiet, --verbose and --no-witness shape "
                   "the SAT competition output");
  if (arguments.progress_interval && !arguments.verbose)
    return failure(exit_usage, "--progress-interval sets the progress lines of --verbose");
  // The run reported is given back as a seed to solve the same file with; a generated
  // instance takes its formula from that seed too.
  if (generated && (arguments.portfolio || arguments.restarts))
    return failure(exit_usage,
                   "{} solves a DIMACS file: a generated instance's seed is its "
                   "formula's too",
                   arguments.portfolio ? "--portfolio" : "--restarts");
  return {};
}

// The numbers of the command line, checked.
Result<void> read_setup(const SolveArguments& arguments, SolveSetup& setup) {
  setup.generated = arguments.variables || arguments.clauses_per_thousand;
  // As SAT solvers do: no file and nothing to generate means the formula comes on standard
  // input.
  setup.file = setup.generated || !arguments.file.empty() ? arguments.file : "-";
  if (arguments.portfolio) {
    const Result<unsigned> count = read_portfolio(*arguments.portfolio);
    if (!count)
      return count.failure();
    setup.portfolio = true;
    setup.workers = static_cast<std::size_t>(*count);
  }
  if (arguments.seed) {
    const Result<satisfiability::Seed> seed = read_seed(*arguments.seed);
    if (!seed)
      return seed.failure();
    setup.seed = *seed;
  }
  const Result<host::RunOptions> options = read_run_options(arguments.run);
  if (!options)
    return options.failure();
  const Result<std::optional<host::PortfolioRestarts>> restarts =
      read_restarts(arguments.restarts, arguments.run, *options);
  if (!restarts)
    return restarts.failure();
  setup.options = *options;
  setup.restarts = *restarts;
  const Result<host::InputLimits> limits = read_input_limits(arguments.max_input_bytes);
  if (!limits)
    return limits.failure();
  setup.limits = *limits;
  if (arguments.progress_interval) {
    const Result<double> interval =
        parse_seconds("--progress-interval", *arguments.progress_interval);
    if (!interval)
      return interval.failure();
    setup.progress_interval = *interval;
  }
  return {};
}

// The challenge (read or generated), with the context's instance and counts.
Result<void> read_challenge(const SolveArguments& arguments, const SolveSetup& setup,
                            RunContext& context, std::optional<Challenge>& challenge) {
  if (setup.generated) {
    const Result<satisfiability::Difficulty> difficulty =
        parse_difficulty(*arguments.variables, *arguments.clauses_per_thousand);
    if (!difficulty)
      return difficulty.failure();
    context.instance = fmt::format("generated: seed {} variables {} clauses-per-thousand {}",
                                   host::seed_hex(setup.seed), difficulty->num_variables,
                                   difficulty->clauses_per_thousand_variables);
    Result<Challenge> generated = host::generate_challenge(setup.seed, *difficulty);
    if (!generated)
      return std::move(generated).failure();
    challenge = *std::move(generated);
  } else {
    if (setup.file == "-" && isatty(STDIN_FILENO) == 1)
      fmt::print(stderr, "zun solve: reading the formula from standard input (end it with "
                         "Ctrl-D)\n");
    Result<host::ChallengeRead> read =
        read_challenge_file(setup.file, arguments.seed ? &setup.seed : nullptr, setup.limits);
    if (!read)
      return std::move(read).failure();
    if (read->json && (arguments.portfolio || setup.restarts))
      return failure(exit_usage,
                     "{} solves a DIMACS file: {} is a JSON challenge, whose seed --seed cannot "
                     "replace",
                     arguments.portfolio ? "--portfolio" : "--restarts", setup.file);
    challenge = std::move(read->challenge);
    context.instance = fmt::format("{}: seed {}", setup.file, host::seed_hex(challenge->seed));
  }
  context.num_variables = challenge->num_variables;
  context.num_clauses = challenge->clauses.size();
  return {};
}

// What ran: one run, a portfolio or a sequence of restarts, and the run reported.
struct SolveRun {
  host::RunResult result;
  std::optional<host::PortfolioResult> portfolio;
  std::optional<host::RestartsSummary> restarts;
};

SolveRun run_solve(const host::PluginLibrary& plugin, const Challenge& challenge,
                   const SolveSetup& setup, SolveProgress* progress) {
  SolveRun run;
  const host::WatchTick* tick = progress ? &progress->tick() : nullptr;
  if (setup.portfolio) {
    if (progress)
      progress->portfolio(setup.workers, setup.restarts.has_value());
    run.portfolio = host::run_portfolio(plugin, challenge, setup.options, setup.workers,
                                        setup.restarts ? &*setup.restarts : nullptr, tick);
    run.result = std::move(run.portfolio->result);
    run.restarts = run.portfolio->restarts;
    return run;
  }
  if (setup.restarts) {
    const auto started = [progress](std::uint64_t number, const satisfiability::Seed&,
                                    std::int64_t) {
      if (progress)
        progress->run_started(number);
    };
    host::RestartsResult sequence = host::run_restarts(
        plugin, challenge, setup.options, host::RestartPlan{0, 1, setup.restarts->fuel_limit},
        nullptr, {}, started, tick);
    run.result = std::move(sequence.result);
    run.restarts = sequence.summary;
    return run;
  }
  run.result = host::run_challenge(plugin, challenge, setup.options, tick);
  return run;
}

// The 'c portfolio:' and 'c restarts:' texts of what ran.
void describe_run(const SolveRun& run, const Challenge& challenge, HumanOutput& output) {
  const bool solved = run.result.outcome == host::Outcome::solved;
  if (run.portfolio)
    output.portfolio = fmt::format(
        "{} workers on seeds {} + 0 to {} (its first 8 bytes, little-endian); {} worker {} "
        "(--seed {}); CPU time of all the workers {:.6f} s",
        run.portfolio->workers, host::seed_hex(challenge.seed), run.portfolio->workers - 1,
        solved ? "solved by" : "none solved; reported:", run.portfolio->worker,
        seed_argument(run.portfolio->seed), run.portfolio->cpu_seconds);
  if (!run.restarts)
    return;
  const std::size_t workers = run.portfolio ? run.portfolio->workers : 1;
  const std::size_t worker = run.portfolio ? run.portfolio->worker : 0;
  const std::uint64_t runs = run.restarts->runs;
  const std::string seeds =
      workers == 1 ? fmt::format("seeds {} + 0 to {}", host::seed_hex(challenge.seed), runs - 1)
                   : fmt::format("seeds {} + {} + {} k for k = 0 to {}",
                                 host::seed_hex(challenge.seed), worker, workers, runs - 1);
  output.restarts = fmt::format(
      "{}{} run{} on {} (its first 8 bytes, little-endian); {} run {} (--seed {}); CPU time of "
      "{} runs {:.6f} s; wall time of all {:.6f} s",
      workers == 1 ? "" : fmt::format("worker {} went through ", worker), runs,
      runs == 1 ? "" : "s", seeds, solved ? "solved by" : "none solved; reported: the last,", runs,
      seed_argument(run.restarts->seed), workers == 1 ? "all the" : "its",
      run.restarts->cpu_seconds, run.result.wall_seconds);
}

// After the plug-in: the host's refutation, the output, the witness file; the exit code.
Result<int> report_solve(const SolveArguments& arguments, RunContext& context, const SolveRun& run,
                         const Challenge& challenge) {
  const host::RunResult& result = run.result;
  HumanOutput output{arguments.quiet,
                     arguments.verbose,
                     !arguments.no_witness && !arguments.witness,
                     false,
                     {},
                     {}};
  describe_run(run, challenge, output);
  const bool interrupted = result.outcome == host::Outcome::interrupted;
  // One simplification of the formula, the solver's own, serves both the host's refutation and
  // the flip limit of the plan; a solved run needs neither unless -v asks for the plan. The
  // plug-in has finished: its result stands even when this check cannot get its memory.
  const bool refute = result.outcome != host::Outcome::solved &&
                      result.outcome != host::Outcome::invalid_challenge && !interrupted;
  try {
    if (context.search && (refute || arguments.verbose))
      host::simplify_for_plan(*context.search, challenge);
    if (refute)
      context.unsatisfiable = context.search && context.search->simplified
                                  ? context.search->refuted
                                  : host::refuted_by_propagation(challenge);
  } catch (const std::bad_alloc&) {
    output.refutation_skipped = refute;
  }
  // The plug-in's diagnostics (a fault report, say) belong with zun's own.
  std::fwrite(result.plugin_stderr.data(), 1, result.plugin_stderr.size(), stderr);
  if (arguments.json)
    print_json(stdout, context, result);
  else
    print_human(stdout, context, result, output);
  if (arguments.witness && result.outcome == host::Outcome::solved) {
    Result<void> written = host::write_output(*arguments.witness, [&result](std::FILE* out) {
      print_values(out, *result.solution);
      return std::ferror(out) == 0;
    });
    if (!written)
      return std::move(written).failure();
  }
  if (interrupted)
    return 128 + result.signal; // as a shell reports a process a signal ended
  return context.unsatisfiable ? exit_unsatisfiable : exit_code_of(result.outcome);
}

Result<int> solve_command(const SolveArguments& arguments) {
  SolveSetup setup;
  if (Result<void> refused = refuse_conflicts(arguments); !refused)
    return std::move(refused).failure();
  if (Result<void> read = read_setup(arguments, setup); !read)
    return std::move(read).failure();
  // From here a stop signal ends the run, not zun: what is known is still printed.
  host::catch_stop_signals();

  RunContext context;
  std::optional<Challenge> challenge;
  if (Result<void> read = read_challenge(arguments, setup, context, challenge); !read)
    return std::move(read).failure();
  // A few bytes of file can name 2^31 variables: what no run could hold is refused before one.
  host::MemoryEstimate estimate = host::estimate_run_memory(*challenge);
  estimate.worker *= setup.workers; // a portfolio's workers each hold their own
  if (const auto refusal = host::memory_refusal(estimate, host::memory_room(), "the run"))
    return failure(exit_system, "{}", *refusal);

  Result<std::unique_ptr<host::PluginLibrary>> plugin = load_plugin(arguments.run.plugin);
  if (!plugin)
    return std::move(plugin).failure();
  warn_of_unread_hyperparameters(arguments.run, (*plugin)->path());
  context.plugin = (*plugin)->path();
  if (Result<std::string> sha = host::file_sha256(context.plugin))
    context.plugin_sha256 = *std::move(sha);
  context.abi_version = (*plugin)->abi_version();
  context.hyperparameters = setup.options.hyperparameters;
  context.timeout = setup.options.timeout_seconds;
  if (is_bundled_solver(context.plugin) && !host::challenge_problem(*challenge))
    context.search = host::plan_search(*challenge, setup.options.hyperparameters);

  std::optional<SolveProgress> progress;
  if (arguments.verbose)
    progress.emplace(stdout, **plugin, setup.options.fuel, setup.progress_interval);
  SolveRun run;
  try {
    run = run_solve(**plugin, *challenge, setup, progress ? &*progress : nullptr);
  } catch (const std::system_error& fault) {
    return failure(exit_system, "{}", fault.what());
  }
  if (run.portfolio)
    context.portfolio = host::portfolio_run(*run.portfolio);
  if (run.restarts)
    context.restarts = host::restarts_run(*run.restarts, *setup.restarts);
  // The run reported names its seed: zun solve --seed with it reproduces it.
  if (run.portfolio || run.restarts)
    context.instance =
        fmt::format("{}: seed {}", setup.file,
                    host::seed_hex(run.restarts ? run.restarts->seed : run.portfolio->seed));
  return report_solve(arguments, context, run, *challenge);
}

} // namespace

void add_solve_command(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<SolveArguments>();
  CLI::App* solve = app.add_subcommand(
      "solve", "Solve a DIMACS CNF file (plain, gzip, xz, bzip2 or zstd) or a JSON challenge, read "
               "from standard input without one, or an instance generated from --seed, "
               "--variables and --clauses-per-thousand");
  solve->footer(exit_code_help);
  solve->add_option("file", arguments->file,
                    "DIMACS CNF file (plain, gzip, xz, bzip2 or zstd) or JSON challenge (zun "
                    "generate --format json); - or none reads standard input");
  add_seed_option(*solve, arguments->seed, " (default 0)");
  solve->add_option("--variables", arguments->variables,
                    "Generate an instance with this many variables (1 to 2147483646)");
  solve->add_option("--clauses-per-thousand", arguments->clauses_per_thousand,
                    "Clauses per thousand variables of the generated instance (0 to "
                    "4294967295)");
  add_run_options(*solve, arguments->run, "the run", true);
  solve->add_flag("--restarts", arguments->restarts, restarts_option_help("the run"));
  add_input_limit_option(*solve, arguments->max_input_bytes);
  solve->add_flag("--json", arguments->json,
                  "Print one JSON object instead of the SAT competition output");
  solve->add_flag("-q,--quiet", arguments->quiet,
                  "Print only the s line and, when solved, the v lines");
  solve->add_flag("-v,--verbose", arguments->verbose,
                  "Also print what vorant derives before it searches: its path, its flip limit "
                  "and the fuel budget it sized that by, and where the budget came from; and "
                  "while the run goes on, a 'c progress:' line every 5 seconds (the time so "
                  "far, the fuel the run has used, or a --portfolio's running workers together; "
                  "none for a portfolio with --restarts)");
  solve->add_option("--progress-interval", arguments->progress_interval,
                    "With -v: seconds between the progress lines (default 5)");
  solve->add_flag("-n,--no-witness", arguments->no_witness, "Leave out the v lines of a solution");
  solve->add_option("--portfolio", arguments->portfolio,
                    "Run N workers at once on seeds derived from --seed (its first 8 bytes, read "
                    "little-endian, plus 0 to N - 1); the first to save a solution wins and the "
                    "others are ended. Reported: the winner's run, its seed (--seed with it "
                    "repeats the run exactly) and the CPU time of all the workers. DIMACS files "
                    "only (1 to 1024)");
  solve->add_option("-w,--witness", arguments->witness,
                    "Write the v lines of a solution to this file instead of standard output "
                    "(replaced only once complete; not written without a solution)");
  set_handler(*solve, exit_code, [arguments] { return solve_command(*arguments); });
}

} // namespace zun::cli
