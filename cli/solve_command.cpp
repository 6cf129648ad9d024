// zun solve: one challenge (a DIMACS or JSON file, or a generated instance) run through the
// plug-in, its saves verified, the result printed in SAT competition form or as one JSON record.
#include <cstdio>
#include <memory>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/run_options.hpp"
#include "cli/solve_output.hpp"
#include "io/seed_text.hpp"
#include "runtime/memory_estimate.hpp"
#include "runtime/refutation.hpp"
#include "runtime/run_challenge.hpp"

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
  }
  return exit_plugin_failed;
}

int solve_command(const SolveArguments& arguments) {
  const bool generated = arguments.variables || arguments.clauses_per_thousand;
  if (generated && !arguments.file.empty())
    return fail(exit_usage, "solve takes a FILE or --variables with --clauses-per-thousand, not "
                            "both");
  if (!generated && arguments.file.empty())
    return fail(exit_usage, "solve needs a DIMACS FILE, or --variables and "
                            "--clauses-per-thousand to generate one");
  if (generated && !(arguments.variables && arguments.clauses_per_thousand))
    return fail(exit_usage, "--variables and --clauses-per-thousand go together");

  std::string error;
  std::optional<satisfiability::Seed> seed = satisfiability::Seed{};
  if (arguments.seed) {
    seed = read_seed(*arguments.seed, error);
    if (!seed)
      return fail(exit_bad_input, "{}", error);
  }
  const auto options = read_run_options(arguments.run, error);
  if (!options)
    return fail(exit_usage, "{}", error);
  const auto limits = read_input_limits(arguments.max_input_bytes, error);
  if (!limits)
    return fail(exit_usage, "{}", error);

  RunContext context;
  std::optional<Challenge> challenge;
  if (generated) {
    const auto difficulty =
        parse_difficulty(*arguments.variables, *arguments.clauses_per_thousand, error);
    if (!difficulty)
      return fail(exit_bad_input, "{}", error);
    context.instance = fmt::format("generated: seed {} variables {} clauses-per-thousand {}",
                                   host::seed_hex(*seed), difficulty->num_variables,
                                   difficulty->clauses_per_thousand_variables);
    challenge = generate_challenge(*seed, *difficulty, error);
  } else {
    ChallengeFile read =
        read_challenge_file(arguments.file, arguments.seed ? &*seed : nullptr, *limits);
    if (!read.challenge)
      return fail(read.exit_code, "{}", read.error);
    challenge = std::move(read.challenge);
    context.instance = fmt::format("{}: seed {}", arguments.file, host::seed_hex(challenge->seed));
  }
  if (!challenge)
    return fail(exit_bad_input, "{}", error);
  context.num_variables = challenge->num_variables;
  context.num_clauses = challenge->clauses.size();
  // A few bytes of file can name 2^31 variables: what no run could hold is refused before one.
  if (const auto refusal = host::memory_refusal(host::estimate_run_memory(*challenge),
                                                host::memory_room(), "the run"))
    return fail(exit_system, "{}", *refusal);

  LoadedPlugin plugin = load_plugin(arguments.run.plugin);
  if (!plugin.library)
    return plugin.exit_code;
  context.plugin = plugin.library->path();
  context.hyperparameters = options->hyperparameters;

  host::RunResult result;
  try {
    result = host::run_challenge(*plugin.library, *challenge, *options);
  } catch (const std::system_error& fault) {
    return fail(exit_system, "{}", fault.what());
  }
  if (result.outcome != host::Outcome::solved &&
      result.outcome != host::Outcome::invalid_challenge) {
    // The run's result stands even when the host's own check has no memory left.
    if (const auto refuted = host::refuted_by_propagation(*challenge))
      context.unsatisfiable = *refuted;
    else
      context.refutation_skipped = true;
  }
  // The plug-in's diagnostics (a fault report, say) belong with zun's own.
  std::fwrite(result.plugin_stderr.data(), 1, result.plugin_stderr.size(), stderr);
  if (arguments.json)
    print_json(stdout, context, result);
  else
    print_human(stdout, context, result);
  return context.unsatisfiable ? exit_unsatisfiable : exit_code_of(result.outcome);
}

} // namespace

void add_solve_command(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<SolveArguments>();
  CLI::App* solve = app.add_subcommand(
      "solve", "Solve a DIMACS CNF file, or an instance generated from --seed, --variables and "
               "--clauses-per-thousand");
  solve->footer(exit_code_help);
  solve->add_option("file", arguments->file,
                    "DIMACS CNF or JSON challenge file, plain or compressed (gzip, xz, bzip2, "
                    "zstd); - reads standard input");
  add_seed_option(*solve, arguments->seed, " (default 0)");
  solve->add_option("--variables", arguments->variables,
                    "Generate an instance with this many variables (1 to 2147483646)");
  solve->add_option("--clauses-per-thousand", arguments->clauses_per_thousand,
                    "Clauses per thousand variables of the generated instance (0 to "
                    "4294967295)");
  add_run_options(*solve, arguments->run, "the run");
  add_input_limit_option(*solve, arguments->max_input_bytes);
  solve->add_flag("--json", arguments->json,
                  "Print one JSON object instead of the SAT competition output");
  set_handler(*solve, exit_code, [arguments] { return solve_command(*arguments); });
}

} // namespace zun::cli
