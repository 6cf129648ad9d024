// zun generate: the random 3-literal instance of a seed and a difficulty, as DIMACS or as the
// JSON Challenge record.
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/run_options.hpp"
#include "io/challenge_writer.hpp"
#include "io/exit_codes.hpp"
#include "io/generated_instance.hpp"
#include "io/output_file.hpp"

namespace zun::cli {

namespace {

// Numbers are kept as text, so their ranges are checked by the handler's parsers and not by CLI11.
struct GenerateArguments {
  std::optional<std::string> seed;
  std::string variables;
  // A ratio scaled by 1000 to stay an integer: 4200 stands for 4.2 clauses per variable, so 100
  // variables have 420 clauses.
  std::string clauses_per_thousand;
  std::string output; // empty or "-": standard output
  std::string format = "dimacs";
};

// Parses both inputs and builds the whole instance before the output is touched, so a bad value or
// a failed generation leaves an existing file as it was.
Result<int> generate_command(const GenerateArguments& arguments) {
  // Dereferenced without a test: add_generate_command marks the seed option required, so parsing
  // fails before this handler runs without one. Dropping required() there would need a check here.
  const Result<satisfiability::Seed> seed = read_seed(*arguments.seed);
  if (!seed)
    return seed.failure();
  const Result<satisfiability::Difficulty> difficulty =
      parse_difficulty(arguments.variables, arguments.clauses_per_thousand);
  if (!difficulty)
    return difficulty.failure();
  const Result<satisfiability::Challenge> challenge = host::generate_challenge(*seed, *difficulty);
  if (!challenge)
    return challenge.failure();
  // The IsMember check admits two words only, so whatever is not "json" is DIMACS.
  const bool json = arguments.format == "json";
  // The callback's false reports a failed write. Only the DIMACS form is given the difficulty, for
  // its comment line.
  Result<void> written = host::write_output(arguments.output, [&](std::FILE* out) {
    return json ? host::write_challenge_json(out, *challenge)
                : host::write_dimacs(out, *challenge, *difficulty);
  });
  if (!written)
    return std::move(written).failure();
  return 0;
}

} // namespace

void add_generate_command(CLI::App& app, int& exit_code) {
  // Shared with the handler, since CLI11 writes into these fields after this function has
  // returned.
  auto arguments = std::make_shared<GenerateArguments>();
  CLI::App* generate = app.add_subcommand(
      "generate", "Write the random 3-literal instance of a seed and a difficulty");
  generate->footer(exit_code_help);
  add_seed_option(*generate, arguments->seed, "")->required();
  generate->add_option("--variables", arguments->variables, "Number of variables (1 to 2147483646)")
      ->required();
  generate
      ->add_option("--clauses-per-thousand", arguments->clauses_per_thousand,
                   "Clauses per thousand variables (0 to 4294967295)")
      ->required();
  generate->add_option("-o,--output", arguments->output,
                       "File to write (replaced only once complete; default: standard output)");
  generate
      ->add_option("--format", arguments->format,
                   "dimacs (default; a comment line records seed and difficulty) or "
                   "json (the Challenge record: seed, num_variables, clauses)")
      ->check(CLI::IsMember({"dimacs", "json"}));
  set_handler(*generate, exit_code, [arguments] { return generate_command(*arguments); });
}

} // namespace zun::cli
