/*
 * Carries out solve, generate, report and help, each as a function from parsed arguments to an
 * exit code. They work through their steps in order and stop at the first that fails, where fail
 * prints one line and supplies the code to return. solve_command is the longest path: it checks
 * the arguments, generates or reads a challenge, loads the plug-in, runs it, prints the result and
 * turns the outcome into a code. Bad input is thus reported before a plug-in is loaded.
 * load_plugin has already printed its error when it returns no library, so callers pass on its
 * code in silence.
 */
#include "cli/commands.hpp"

#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "challenges/satisfiability/text_forms.hpp"
#include "cli/arguments.hpp"
#include "cli/challenge_writer.hpp"
#include "cli/command_support.hpp"
#include "cli/exit_codes.hpp"
#include "cli/report.hpp"
#include "host/dimacs.hpp"
#include "host/plugin_library.hpp"
#include "host/refutation.hpp"
#include "host/run_challenge.hpp"
#include "host/seed_text.hpp"
#include "report/report.hpp"

namespace zun::cli {

namespace {

using satisfiability::Challenge;
using satisfiability::Difficulty;
using satisfiability::Seed;

// An absent --seed is not an error and yields a default Seed, so an empty result means only that
// the text was malformed. The parser's message is then wrapped with the option's name and the text
// typed.
std::optional<Seed> seed_argument(const std::optional<std::string>& text, std::string& error) {
  if (!text)
    return Seed{};
  const auto seed = host::parse_seed(*text, error);
  if (!seed)
    error = fmt::format("--seed '{}': {}", *text, error);
  return seed;
}

// The generator faults for what parse_difficulty refuses; anything else it throws (a refused
// allocation above all) is reported, not left to end the process.
std::optional<Challenge> generate(const Seed& seed, const Difficulty& difficulty,
                                  std::string& error) {
  try {
    return Challenge::generate_instance(seed, difficulty);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to generate the instance";
  } catch (const std::exception& fault) {
    error = fmt::format("cannot generate the instance: {}", fault.what());
  }
  return std::nullopt;
}

// Groups outcomes by what the user can conclude: running out of fuel or time is an ordinary
// unsolved run, not a failure. The return after the switch covers a value outside the listed
// enumerators, which is treated as a plug-in failure.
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

} // namespace

// The content, not the file name, decides the form. A null seed means that none was given, which
// matters because the JSON form rejects one while DIMACS takes it.
ChallengeFile read_challenge_file(const std::string& path, const Seed* seed) {
  host::TextResult file = host::read_text_file(path);
  if (!file.text)
    return {std::nullopt, exit_bad_input, file.error};
  const std::string name = path == "-" ? "<stdin>" : path;
  // A file of blanks only gives npos, must not be indexed, and goes on to the DIMACS parser.
  const std::size_t first = file.text->find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (*file.text)[first] == '{') {
    // The JSON form of the Challenge record (zun generate --format json) carries its seed.
    if (seed != nullptr)
      return {std::nullopt, exit_usage,
              fmt::format("{} is a JSON challenge with its own seed; drop --seed", name)};
    satisfiability::ReadResult<Challenge> read = satisfiability::read_challenge(*file.text);
    if (!read)
      return {std::nullopt, exit_bad_input, fmt::format("{}: {}", name, read.error)};
    // As for DIMACS: variables no literal can name would only make every save enormous.
    constexpr std::uint64_t max_variables = std::numeric_limits<satisfiability::Literal>::max();
    // A count equal to the limit is still accepted; only a larger one is refused.
    if (read.value->num_variables > max_variables)
      return {std::nullopt, exit_bad_input,
              fmt::format("{}: num_variables {} is above {}, the largest variable a 32-bit "
                          "literal can name",
                          name, read.value->num_variables, max_variables)};
    return {std::move(read.value), 0, {}};
  }
  host::DimacsResult read = host::parse_dimacs(*file.text, name);
  if (!read.challenge)
    return {std::nullopt, exit_bad_input, read.error};
  // Only DIMACS gets here, so this cannot replace the seed of a JSON record. Without a seed
  // argument the challenge keeps what parse_dimacs gave it.
  if (seed != nullptr)
    read.challenge->seed = *seed;
  return {std::move(read.challenge), 0, {}};
}

LoadedPlugin load_plugin(const std::optional<std::string>& path) {
  std::string chosen;
  if (path) {
    chosen = *path;
  } else {
    std::string tried;
    const auto found = default_plugin_path(tried);
    if (!found)
      return {nullptr, fail(exit_plugin_unloadable,
                            "no plug-in found (looked for {}); name one "
                            "with --plugin",
                            tried)};
    chosen = *found;
  }
  host::LoadResult loaded = host::PluginLibrary::open(chosen);
  if (!loaded.plugin)
    return {nullptr, fail(exit_plugin_unloadable, "{}", loaded.error)};
  return {std::move(loaded.plugin), 0};
}

int solve_command(const SolveArguments& arguments) {
  // True when either option is given, so that half a pair is noticed too. With --variables 100
  // alone and no file, the first two checks pass and the third reports the missing partner; with a
  // file as well, the first one stops it.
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
  const auto seed = seed_argument(arguments.seed, error);
  if (!seed)
    return fail(exit_bad_input, "{}", error);
  host::RunOptions options;
  options.hyperparameters = arguments.hyperparameters;
  if (arguments.fuel) {
    // The upper bound is the largest int64_t, so the cast below cannot change the value.
    const auto fuel =
        parse_unsigned("--fuel", *arguments.fuel, std::numeric_limits<std::int64_t>::max(), error);
    if (!fuel)
      return fail(exit_usage, "{}", error);
    options.fuel = static_cast<std::int64_t>(*fuel);
  }
  if (arguments.timeout) {
    // The result goes straight into the options; an empty one here means bad text, since an absent
    // --timeout skips this block.
    options.timeout_seconds = parse_seconds("--timeout", *arguments.timeout, error);
    if (!options.timeout_seconds)
      return fail(exit_usage, "{}", error);
  }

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
    // A failure is not handled here: it leaves challenge empty and error set, for the test after
    // both branches. The file branch returns on its own failures, so that test concerns generation
    // only.
    challenge = generate(*seed, *difficulty, error);
  } else {
    // seed holds a value even when --seed was not typed. Passing its address regardless would turn
    // every JSON challenge into a usage error, hence the test on the argument itself.
    ChallengeFile read = read_challenge_file(arguments.file, arguments.seed ? &*seed : nullptr);
    if (!read.challenge)
      return fail(read.exit_code, "{}", read.error);
    challenge = std::move(read.challenge);
    // Taken from the challenge rather than from seed, because a JSON record brings its own.
    context.instance = fmt::format("{}: seed {}", arguments.file, host::seed_hex(challenge->seed));
  }
  if (!challenge)
    return fail(exit_bad_input, "{}", error);
  context.num_variables = challenge->num_variables;
  context.num_clauses = challenge->clauses.size();

  LoadedPlugin plugin = load_plugin(arguments.plugin);
  if (!plugin.library)
    return plugin.exit_code;
  context.plugin = plugin.library->path();
  context.hyperparameters = options.hyperparameters;

  host::RunResult result;
  try {
    result = host::run_challenge(*plugin.library, *challenge, options);
  } catch (const std::system_error& fault) {
    return fail(exit_system, "{}", fault.what());
  }
  // A solved formula cannot be refuted and an invalid one is not worth propagating, so both skip
  // this. All other outcomes are checked, failures of the plug-in included.
  if (result.outcome != host::Outcome::solved && result.outcome != host::Outcome::invalid_challenge)
    context.unsatisfiable = host::refuted_by_propagation(*challenge);
  // The plug-in's diagnostics (a fault report, say) belong with zun's own.
  std::fwrite(result.plugin_stderr.data(), 1, result.plugin_stderr.size(), stderr);
  if (arguments.json)
    print_json(stdout, context, result);
  else
    print_human(stdout, context, result);
  if (std::ferror(stdout))
    return fail(exit_system, "cannot write to standard output");
  // A refutation outranks the run's outcome: a timed-out run on a refuted formula ends with 20
  // instead of 0, and a crashed one with 20 instead of 5.
  return context.unsatisfiable ? exit_unsatisfiable : exit_code_of(result.outcome);
}

int generate_command(const GenerateArguments& arguments) {
  std::string error;
  const auto seed = host::parse_seed(arguments.seed, error);
  if (!seed)
    return fail(exit_bad_input, "--seed '{}': {}", arguments.seed, error);
  const auto difficulty =
      parse_difficulty(arguments.variables, arguments.clauses_per_thousand, error);
  if (!difficulty)
    return fail(exit_bad_input, "{}", error);
  const auto challenge = generate(*seed, *difficulty, error);
  if (!challenge)
    return fail(exit_bad_input, "{}", error);
  const bool json = arguments.format == "json";
  // error is reused for the writer's result, where an empty string means success. Any format other
  // than "json" is written as DIMACS, which also receives the difficulty.
  error = write_output(arguments.output, [&](std::FILE* out) {
    return json ? write_challenge_json(out, *challenge)
                : write_dimacs(out, *challenge, *difficulty);
  });
  if (!error.empty())
    return fail(exit_system, "{}", error);
  return 0;
}

int report_command(const report::ReportOptions& options) {
  const auto error = report::write_report(options);
  if (!error)
    return 0;
  // The page is written through a temporary file beside it; only that can fail to be written.
  const bool unwritable = error->rfind("cannot write ", 0) == 0;
  // The code hangs on the wording of the message: one that starts with "cannot write " ends with
  // 6, any other with 3. Rewording it in write_report would therefore change the exit code.
  return fail(unwritable ? exit_system : exit_bad_input, "{}", *error);
}

int help_command(const std::optional<std::string>& path) {
  LoadedPlugin plugin = load_plugin(path);
  if (!plugin.library)
    return plugin.exit_code;
  host::HelpResult help;
  try {
    help = host::run_help(*plugin.library);
  } catch (const std::system_error& fault) {
    return fail(exit_system, "{}", fault.what());
  }
  // The text is printed and flushed before the error is looked at, so whatever the plug-in
  // produced is still shown, and ahead of the error line on standard error.
  std::fwrite(help.text.data(), 1, help.text.size(), stdout);
  std::fflush(stdout);
  if (!help.error.empty())
    return fail(exit_plugin_failed, "{}", help.error);
  return 0;
}

} // namespace zun::cli
