/*
 * Keeps the options of bench in one table and derives three things from it: the command-line
 * declarations, the words of an array task's command line, and the list of options a resumed sweep
 * has to repeat. A row ties an option's names to a pointer to the member that holds its value, so
 * parsing writes and word building reads the same member, both through std::visit. Pointers into
 * the run arguments go through the run member. Row order carries over to all three results, and
 * the words make sense once parsing has filled the arguments.
 */
#include "cli/bench_options.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"

namespace zun::cli {

namespace {

// Joins several lambdas into one callable for std::visit. The using declaration puts their call
// operators into one overload set; without it, a call would be ambiguous between the bases.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Deduces the bases from the lambdas in the braces, whose types cannot be written out.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// A run option as bench takes it: its names and help from the run options' table.
BenchOption run_row(RunField field, std::optional<host::SweepSetting> identity) {
  const RunOption& option = run_option(field);
  // The false makes a run option optional, and the true passes it on to array tasks.
  return {option.names, run_option_help(option, "every run"), field, false, identity, true};
}

// After the field, a row says whether the option is required, which sweep setting it belongs to,
// if any, and whether array tasks receive it. --by, --jobs, --out, --resume and --shard are held
// back from tasks. Several rows may share a setting, as --restarts and the restart fuel do.
std::vector<BenchOption> make_bench_options() {
  using host::SweepSetting;
  using A = BenchArguments;
  return {
      // The paths first: a task's words then start with them, absolute, and an option that
      // takes several values cannot swallow them.
      {"paths",
       "Formula files (DIMACS, plain or compressed), folders (walked for *.cnf, *.dimacs and "
       "their .gz, .xz, .bz2, .zst forms) and @LIST files of paths",
       &A::paths, false, std::nullopt, true},
      {"--seeds",
       "Seeds A..B (decimal, both included; k means bytes 0 to 7 hold k little-endian, the rest "
       "zero), or one seed A",
       &A::seeds, true, std::nullopt, true},
      {"--variables",
       "Comma-separated variable counts of generated instances (each 1 to 2147483646)",
       &A::variables, false, std::nullopt, true},
      {"--clauses-per-thousand",
       "Comma-separated densities, clauses per thousand variables (each 0 to 4294967295); every "
       "count runs at every density",
       &A::clauses_per_thousand, false, std::nullopt, true},
      {"--family-depth",
       "A file's family is its folder below the common root of the paths; keep only its first K "
       "folders",
       &A::family_depth, false, std::nullopt, true},
      {"--solver",
       "NAME=COMMAND: run another solver too (may be repeated); {} in COMMAND is the instance's "
       "path (else appended), {seed} the seed (a command without it runs once per file, on the "
       "first seed); 'vorant' alone is the plug-in, the default",
       &A::solvers, false, std::nullopt, true},
      {"--solver-version",
       "NAME=TEXT: the version recorded for contender NAME (may be repeated); without it, the "
       "first line its program prints for --version, where it answers within 5 s",
       &A::solver_versions, false, std::nullopt, true},
      {"--contender-input",
       "file (the default): contenders read the formula files as they are; plain: each is "
       "handed a plain DIMACS copy of what zun read (decompressed, without trailers such as "
       "SATLIB's '%' line), made once per file in the temporary folder and removed after",
       &A::contender_input, false, std::nullopt, true},
      {"--by", "The summary's rows: family (and difficulty; the default) or instance", &A::by,
       false, std::nullopt, false},
      run_row(&RunArguments::hyperparameters, SweepSetting::hyperparameters),
      run_row(&RunArguments::search_fuel, SweepSetting::hyperparameters),
      run_row(&RunArguments::fuel, SweepSetting::fuel),
      run_row(&RunArguments::timeout, SweepSetting::timeout),
      {"--restarts", restarts_option_help("each case's run"), &A::restarts, false,
       SweepSetting::restarts, true},
      run_row(&RunArguments::restart_fuel, SweepSetting::restarts),
      run_row(&RunArguments::plugin, SweepSetting::plugin),
      // A task's job slots are the batch script's (--cpus-per-task).
      {"--jobs",
       fmt::format("Job slots: runs at once, each in worker processes of its own; a portfolio "
                   "holds one per worker (default: {})",
                   jobs_default_help),
       &A::jobs, false, std::nullopt, false},
      {"--portfolio",
       "Run each case of the plug-in as N workers at once on seeds derived from the case's (its "
       "first 8 bytes, read little-endian, plus 0 to N - 1), holding N of the --jobs slots; the "
       "first to save a solution wins and the others are ended. Records name the winner and its "
       "seed; contenders run as before, on one slot (1 to 1024, at most --jobs)",
       &A::portfolio, false, SweepSetting::portfolio, true},
      {"-o,--output,--out",
       "Append one JSON line per finished run to this file (the fields of zun solve --json plus "
       "the case: seed, solver, and the difficulty or the file's path, SHA-256 and family); "
       "locked while the sweep runs",
       &A::out, false, std::nullopt, false},
      {"--resume",
       "Continue the sweep in --out: skip the cases it holds (a half-written last line is "
       "dropped) and append the rest",
       &A::resume, false, std::nullopt, false},
      {"--shard",
       "I/N: run only cases I, I+N, I+2N, ... (0 <= I < N) of the sweep, whose cases go "
       "instance by instance (difficulties, sizes outer and densities inner, then files), seed "
       "by seed, the solvers in turn",
       &A::shard, false, std::nullopt, false},
      {"--max-input-bytes", input_limit_help(), &A::max_input_bytes, false, std::nullopt, true},
  };
}

// The name an option is written with: the last of its names.
std::string long_name(const std::string& names) {
  // "-o,--output,--out" gives "--out", so the spelling to show must stand last in a row. With no
  // comma, rfind returns npos, adding 1 wraps to 0, and the whole name is kept.
  return names.substr(names.rfind(',') + 1);
}

bool positional(const BenchOption& option) {
  return !option.names.starts_with("-");
}

} // namespace

const std::vector<BenchOption>& bench_options() {
  // Built on the first call and kept until the program ends, so callers may hold the reference and
  // the rows in it.
  static const std::vector<BenchOption> table = make_bench_options();
  return table;
}

// The parser is handed references to members of arguments, so that object must outlive the
// parsing.
void add_bench_options(CLI::App& bench, BenchArguments& arguments) {
  for (const BenchOption& option : bench_options()) {
    // For a flag or a run option the exact overload wins over the generic one, which takes the
    // plain, optional and repeated strings.
    CLI::Option* added = std::visit(
        Overloaded{[&](bool BenchArguments::*flag) {
                     return bench.add_flag(option.names, arguments.*flag, option.help);
                   },
                   [&](RunField field) {
                     return bench.add_option(option.names, arguments.run.*field, option.help);
                   },
                   [&](auto field) {
                     return bench.add_option(option.names, arguments.*field, option.help);
                   }},
        option.field);
    // In the table this holds for --seeds alone.
    if (option.required)
      added->required();
  }
}

// Options left unset add no words, so a task falls back on the same defaults. Paths /a and /b with
// seeds 1..9 give "/a", "/b", "--seeds", "1..9".
std::vector<std::string> array_task_arguments(const BenchArguments& arguments) {
  std::vector<std::string> words;
  for (const BenchOption& option : bench_options()) {
    if (!option.array_tasks)
      continue;
    // Name and value become two separate words, and a positional adds its value alone. No quoting
    // is done here.
    auto value = [&](const std::string& text) {
      if (!positional(option))
        words.push_back(long_name(option.names));
      words.push_back(text);
    };
    std::visit(Overloaded{[&](bool BenchArguments::*flag) {
                            if (arguments.*flag)
                              words.push_back(long_name(option.names));
                          },
                          [&](std::string BenchArguments::*field) {
                            // A plain string counts as unset when empty, whereas an optional one,
                            // below, is passed on whenever it was given.
                            if (!(arguments.*field).empty())
                              value(arguments.*field);
                          },
                          [&](std::optional<std::string> BenchArguments::*field) {
                            if (arguments.*field)
                              value(*(arguments.*field));
                          },
                          [&](std::vector<std::string> BenchArguments::*field) {
                            // The name is repeated for each value, as in --solver a=x --solver
                            // b=y, so the order of the values is kept.
                            for (const std::string& text : arguments.*field)
                              value(text);
                          },
                          [&](RunField field) {
                            if (arguments.run.*field)
                              value(*(arguments.run.*field));
                          }},
               option.field);
  }
  return words;
}

std::string identity_options_text() {
  std::vector<std::string> names;
  for (const BenchOption& option : bench_options())
    if (option.identity)
      names.push_back(long_name(option.names));
  std::string text;
  // Three names read "a, b and c" and two read "a and b". Testing for the first name before the
  // last keeps a single name free of a separator.
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

} // namespace zun::cli
