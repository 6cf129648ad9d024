// zun bench: a sweep run here, on this machine, or handed to the cluster (slurm_bench).
#include "cli/bench_command.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/command_support.hpp"
#include "cli/commands.hpp"
#include "cli/output_guard.hpp"
#include "cli/slurm_bench.hpp"
#include "cli/usable_cpus.hpp"
#include "io/decimal.hpp"
#include "io/escape.hpp"
#include "io/exit_codes.hpp"
#include "io/sha256.hpp"
#include "runtime/stop_request.hpp"
#include "sweep/contender.hpp"
#include "sweep/contender_version.hpp"
#include "sweep/summary.hpp"

namespace zun::cli {

namespace {

// The items of a comma-separated list, blanks around them dropped.
std::vector<std::string> list_items(std::string_view text) {
  // An item between two commas, or after a trailing one, is kept as an empty string: "50, 100,"
  // gives "50", "100" and "". Empty text gives one empty item, not an empty list, so
  // read_instances calls read_difficulties only when the option was given.
  std::vector<std::string> items;
  for (;;) {
    const std::size_t comma = text.find(',');
    // Without a comma, substr(0, npos) takes all that is left, so the last item needs no case of
    // its own.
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

// A contender's name goes into records, tables and file names: plain characters only.
bool solver_name(std::string_view name) {
  // The ranges are spelled out so that the answer does not hang on the locale, as std::isalnum's
  // would. Blanks, slashes and control characters are all refused, and so is an empty name.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '+';
  });
}

// A regular file this user may run (execvp would fail on a folder with EACCES).
bool executable_file(const std::string& path) {
  struct stat info {};
  // The S_ISREG test is needed because access with X_OK also succeeds on a folder that may be
  // searched. stat follows symbolic links, so a link to a program counts as the program.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Why the program a command starts cannot be run, empty when it can: a path to an executable
// file, or a name found on PATH as one.
std::string unrunnable(const std::string& program) {
  // As with execvp, a slash anywhere makes the text a path, and PATH is then not searched.
  if (program.find('/') != std::string::npos) {
    if (executable_file(program))
      return "";
    // The file is known to be unusable here; this second stat finds out why. errno is read
    // straight after the failed call, before anything else can change it.
    struct stat info {};
    if (stat(program.c_str(), &info) != 0)
      return std::strerror(errno);
    return S_ISDIR(info.st_mode)   ? "it is a folder, not an executable file"
           : S_ISREG(info.st_mode) ? "no permission to run it; chmod +x it"
                                   : "it is not an executable file";
  }
  const char* path = std::getenv("PATH");
  // This default covers a PATH that is not set at all. A PATH that is set but empty stays empty,
  // and the loop below reads it as a single empty entry.
  std::string_view folders = path ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    // An empty PATH entry means the current folder: "/usr/bin::/opt/bin" tries /usr/bin, then ".",
    // then /opt/bin. A match that is no executable file is passed over and the search goes on.
    if (executable_file((folder.empty() ? "." : folder) + "/" + program))
      return "";
    if (colon == std::string_view::npos)
      return "no such program on PATH";
    folders.remove_prefix(colon + 1);
  }
}

// --solver NAME=COMMAND (or vorant, the plug-in), each name once.
Result<std::vector<host::Solver>> read_solvers(const std::vector<std::string>& texts) {
  std::vector<host::Solver> solvers;
  // With no --solver at all the sweep has one contender, the plug-in, marked by its empty command.
  if (texts.empty())
    return std::vector<host::Solver>{{std::string(results::plugin_solver), {}}};
  for (const std::string& text : texts) {
    // The first '=' ends the name, so a command may hold more of them: "a=prog --seed={seed}"
    // names a and leaves the rest whole. With no '=' the whole text is the name.
    const std::size_t equals = text.find('=');
    host::Solver solver{text.substr(0, equals), {}};
    if (!solver_name(solver.name))
      return failure(exit_usage,
                     "--solver '{}': a name of letters, digits and -_.+ comes first, as in "
                     "minisat=minisat",
                     text);
    // The plug-in's name must stand without a command and any other name must have one. This keeps
    // the two kinds of contender apart by name as well as by command.
    if (equals == std::string::npos) {
      if (solver.name != results::plugin_solver)
        return failure(exit_usage,
                       "--solver {}: give its command, NAME=COMMAND ({} alone is the plug-in)",
                       text, results::plugin_solver);
    } else {
      if (solver.name == results::plugin_solver)
        return failure(exit_usage,
                       "--solver {}: {} is the plug-in's name; call the program another", text,
                       results::plugin_solver);
      Result<std::vector<std::string>> words =
          host::split_command(std::string_view(text).substr(equals + 1));
      if (!words)
        return failure(exit_usage, "--solver {}: {}", solver.name, words.failure().message);
      // The first word of the command is tried now, so a mistyped program ends the command line
      // with a usage failure before any case has started. The name goes into the message raw
      // because solver_name has passed it, while the program's text is escaped.
      if (const std::string why = unrunnable(words->front()); !why.empty())
        return failure(exit_usage, "--solver {}: cannot run '{}' ({})", solver.name,
                       host::escaped(words->front()), why);
      solver.command = std::move(*words);
    }
    // The name is the key by which versions are looked up later, so two contenders may not share
    // one, even with different commands.
    for (const host::Solver& other : solvers)
      if (other.name == solver.name)
        return failure(exit_usage, "--solver {} is given twice", solver.name);
    solvers.push_back(std::move(solver));
  }
  return solvers;
}

// The first and last seeds of "A..B" or "A"; a usage failure when it is neither, or B < A.
Result<std::pair<std::uint64_t, std::uint64_t>> parse_seed_range(std::string_view text) {
  // The split is at the first "..": "3..7" gives 3 and 7, and "5" gives 5 for both ends. In
  // "1..2..3" the second part is "2..3", which is not all digits, so the range is refused.
  const std::size_t dots = text.find("..");
  const std::string_view a = text.substr(0, dots);
  const std::string_view b = dots == std::string_view::npos ? a : text.substr(dots + 2);
  // Both ends may be as high as 2^64 - 1 and both are included, so the full range holds 2^64
  // seeds, one more than a 64-bit count can tell. read_bench_arguments catches that when it counts
  // the cases.
  constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  const auto low = host::all_digits(a) ? host::parse_decimal(a, limit) : std::nullopt;
  const auto high = host::all_digits(b) ? host::parse_decimal(b, limit) : std::nullopt;
  if (!low || !high)
    return failure(exit_usage, "--seeds '{}' is not a range A..B of decimal seeds below 2^64",
                   text);
  if (*high < *low)
    return failure(exit_usage, "--seeds '{}' is empty: {} is below {}", text, *high, *low);
  return std::pair(*low, *high);
}

// "I/N" with 0 <= I < N.
Result<host::Shard> parse_shard(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::string_view i = text.substr(0, slash);
  // Text without a slash leaves the count empty, so a lone "3" is not read as a shard.
  const std::string_view n = slash == std::string_view::npos ? "" : text.substr(slash + 1);
  constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  const auto index = host::all_digits(i) ? host::parse_decimal(i, limit) : std::nullopt;
  const auto count = host::all_digits(n) ? host::parse_decimal(n, limit) : std::nullopt;
  // The index counts from 0: "0/4" to "3/4" are the four shards of a sweep cut in four, "4/4" is
  // refused, and "0/1" is the whole sweep.
  if (!index || !count || *count == 0 || *index >= *count)
    return failure(exit_usage, "--shard '{}' is not I/N with 0 <= I < N", text);
  return host::Shard{*index, *count};
}

// --solver-version NAME=TEXT, each of a contender of the sweep, once.
Result<std::map<std::string, std::string>>
read_solver_versions(const std::vector<std::string>& texts,
                     const std::vector<host::Solver>& solvers) {
  std::map<std::string, std::string> versions;
  for (const std::string& text : texts) {
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const auto solver = std::find_if(solvers.begin(), solvers.end(),
                                     [&name](const host::Solver& s) { return s.name == name; });
    // The plug-in is turned away here too, as sweep_header records a version just for contenders
    // that have a command. The message escapes the whole text, since a name that matched no
    // contender may hold any bytes.
    if (equals == std::string::npos || solver == solvers.end() || solver->is_plugin())
      return failure(exit_usage,
                     "--solver-version '{}': give NAME=TEXT for a contender of --solver",
                     host::escaped(text));
    const std::string version = text.substr(equals + 1);
    // The cast matters where char is signed: the bytes of UTF-8 text above 0x7f would be negative
    // there and would pass for control characters. Tabs and line ends are refused, which keeps the
    // version on one line; the limit of 200 counts bytes, not characters.
    if (version.empty() || version.size() > 200 ||
        std::any_of(version.begin(), version.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
      return failure(exit_usage, "--solver-version {}: the version is a line of 1 to 200 bytes",
                     name);
    // emplace leaves the map as it was when the name is already there, and its false result is
    // what reveals the repeat.
    if (!versions.emplace(name, version).second)
      return failure(exit_usage, "--solver-version {} is given twice", name);
  }
  return versions;
}

} // namespace

results::SweepHeader sweep_header(const BenchSettings& settings) {
  results::SweepHeader header;
  header.started = results::utc_now();
  header.jobs = settings.options.jobs;
  header.machine = results::this_machine();
  header.contender_input = settings.options.plain_input ? "plain" : "file";
  for (const host::Solver& solver : settings.plan.solvers) {
    // The plug-in's entry keeps both optionals empty; a contender gets its command text, and a
    // version if one was given or the probe finds one.
    results::SolverInfo info{solver.name, std::nullopt, std::nullopt};
    if (!solver.is_plugin()) {
      info.command = host::command_text(solver.command);
      const auto given = settings.solver_versions.find(solver.name);
      // The probe is evaluated only when no version was given, so --solver-version also spares the
      // contender's program from being asked. A given version is recorded as it stands, without
      // comparing it with the program.
      info.version = given != settings.solver_versions.end() ? std::optional(given->second)
                                                             : host::probe_version(solver.command);
    }
    header.solvers.push_back(std::move(info));
  }
  return header;
}

namespace {

// How the cases run: the run options and restarts, input limits, job slots, the portfolio, and
// where the records go.
Result<void> read_sweep_options(const BenchArguments& arguments, host::SweepOptions& options) {
  if (arguments.resume && !arguments.out)
    return Failure{exit_usage, "--resume continues the sweep of an --out file; name it"};
  // The run options are read before the restarts, because read_restarts takes them as well as the
  // raw arguments.
  const Result<host::RunOptions> run = read_run_options(arguments.run);
  if (!run)
    return run.failure();
  const Result<std::optional<host::PortfolioRestarts>> restarts =
      read_restarts(arguments.restarts, arguments.run, *run);
  if (!restarts)
    return restarts.failure();
  options.restarts = *restarts;
  options.run = *run;
  const Result<host::InputLimits> limits = read_input_limits(arguments.max_input_bytes);
  if (!limits)
    return limits.failure();
  options.input_limits = *limits;
  // The job slots must be known before the portfolio, which is checked against them.
  const Result<unsigned> jobs = parse_jobs(arguments.jobs);
  if (!jobs)
    return jobs.failure();
  options.jobs = *jobs;
  if (arguments.portfolio) {
    const Result<unsigned> workers = read_portfolio(*arguments.portfolio);
    if (!workers)
      return workers.failure();
    // A portfolio's workers run at once, each on a job slot of its own.
    if (*workers > *jobs)
      return failure(exit_usage,
                     "--portfolio {} runs {} workers at once, more than the {} job slots of "
                     "--jobs{}; give --jobs {} or more",
                     *workers, *workers, *jobs,
                     arguments.jobs ? ""
                                    : fmt::format(" (the CPUs this process may use, by {})",
                                                  usable_cpus().limited_by),
                     *workers);
    options.portfolio = *workers;
  }
  // An empty string stands for no --out: bench_command then builds no header, and an interruption
  // gives no hint about --resume.
  options.out = arguments.out.value_or("");
  options.resume = arguments.resume;
  // The form follows stderr, not stdout, so sending the summary table to a file does not change
  // it.
  options.progress =
      isatty(STDERR_FILENO) == 1 ? host::ProgressForm::terminal : host::ProgressForm::plain;
  // report_sweep_end builds the instance table from the single runs, while the family table needs
  // the totals alone. Whether --by holds a known word is checked later, in read_instances; another
  // word just gives false here.
  options.keep_runs = arguments.by == "instance";
  return {};
}

// The contenders, their given versions and the form their input takes.
Result<void> read_contenders(const BenchArguments& arguments, BenchSettings& settings) {
  Result<std::vector<host::Solver>> solvers = read_solvers(arguments.solvers);
  if (!solvers)
    return std::move(solvers).failure();
  settings.plan.solvers = *std::move(solvers);
  // The versions come second because each name is looked up among the contenders stored just
  // above.
  Result<std::map<std::string, std::string>> versions =
      read_solver_versions(arguments.solver_versions, settings.plan.solvers);
  if (!versions)
    return std::move(versions).failure();
  settings.solver_versions = *std::move(versions);
  if (arguments.contender_input && *arguments.contender_input != "file" &&
      *arguments.contender_input != "plain")
    return failure(exit_usage,
                   "--contender-input {}: give file (the files as they are) or plain (plain "
                   "DIMACS copies)",
                   *arguments.contender_input);
  // An option that was not given compares unequal to "plain", so leaving it out means the same as
  // "file".
  settings.options.plain_input = arguments.contender_input == "plain";
  return {};
}

// The generated difficulties, each size and density pair once; a difficulty the generator cannot
// serve is bad input.
Result<void> read_difficulties(const BenchArguments& arguments, host::SweepPlan& plan) {
  // Pairs are compared as parsed numbers, not as text, so two spellings of one number would still
  // count as a repeat.
  std::set<std::pair<std::uint64_t, std::uint32_t>> listed;
  // Every size meets every density, sizes outside: "50,100" with "4200,4300" gives 50/4200,
  // 50/4300, 100/4200, 100/4300. This order enters the numbering of the cases that --shard splits,
  // so changing it would move cases between shards.
  for (const std::string& n : list_items(arguments.variables)) {
    for (const std::string& k : list_items(arguments.clauses_per_thousand)) {
      const Result<satisfiability::Difficulty> difficulty = parse_difficulty(n, k);
      if (!difficulty)
        return difficulty.failure();
      if (!listed.emplace(difficulty->num_variables, difficulty->clauses_per_thousand_variables)
               .second)
        return failure(exit_bad_input, "{} variables at {} clauses per thousand is listed twice",
                       difficulty->num_variables, difficulty->clauses_per_thousand_variables);
      plan.difficulties.push_back(*difficulty);
    }
  }
  return {};
}

// The instances: generated ones and the formula files the paths hold. A bad command line is a
// usage failure, a difficulty or path the sweep cannot serve bad input.
Result<void> read_instances(const BenchArguments& arguments, host::SweepPlan& plan) {
  if (arguments.by != "family" && arguments.by != "instance")
    return failure(exit_usage, "--by {}: the summary goes by family (or difficulty) or by instance",
                   arguments.by);
  // Stays empty when the option is absent, which list_instances can tell apart from a depth of 0.
  std::optional<unsigned> family_depth;
  if (arguments.family_depth) {
    const Result<std::uint64_t> depth =
        parse_unsigned("--family-depth", *arguments.family_depth, 1000);
    if (!depth)
      return depth.failure();
    // The cast loses nothing, as parse_unsigned was given 1000 as the highest value.
    family_depth = static_cast<unsigned>(*depth);
  }
  // True when exactly one of the two is empty. Past this line, testing the sizes alone is enough
  // to know that both lists were given.
  if (arguments.variables.empty() != arguments.clauses_per_thousand.empty())
    return Failure{exit_usage, "--variables and --clauses-per-thousand go together"};
  if (arguments.variables.empty() && arguments.paths.empty())
    return Failure{exit_usage, "bench needs formula files or folders, or --variables and "
                               "--clauses-per-thousand to generate instances"};

  if (!arguments.variables.empty())
    if (Result<void> read = read_difficulties(arguments, plan); !read)
      return read;
  // Paths add to generated instances rather than replace them, so a sweep may hold both. Paths
  // that yield no file end the command even when there are difficulties to run.
  if (!arguments.paths.empty()) {
    Result<std::vector<host::InstanceFile>> files =
        host::list_instances(arguments.paths, family_depth);
    if (!files)
      return std::move(files).failure();
    if (files->empty())
      return Failure{exit_bad_input, "the paths hold no formula file (*.cnf, *.dimacs, and their "
                                     ".gz, .xz, .bz2 and .zst forms)"};
    plan.files = std::move(*files);
  }
  return {};
}

// Why --out cannot take the records, empty when it can: the sweep appends to it, so never to a
// formula file or a list it reads.
std::string output_refused(const BenchArguments& arguments, const BenchSettings& settings) {
  std::vector<std::string> read;
  for (const host::InstanceFile& file : settings.plan.files)
    read.push_back(file.path);
  // An @LIST argument is itself read, apart from the files it names, so its path goes on the list
  // without the '@'.
  for (const std::string& path : arguments.paths)
    if (path.starts_with('@'))
      read.push_back(path.substr(1));
  return output_is_input("--out", settings.options.out, read);
}

} // namespace

Result<BenchSettings> read_bench_arguments(const BenchArguments& arguments) {
  // The parts are read in order and the first failure is returned, so one bad option is reported
  // at a time. Nothing here loads the plug-in or starts a case.
  BenchSettings settings;
  const Result<std::pair<std::uint64_t, std::uint64_t>> seeds = parse_seed_range(arguments.seeds);
  if (!seeds)
    return seeds.failure();
  std::tie(settings.plan.first_seed, settings.plan.last_seed) = *seeds;
  if (arguments.shard) {
    const Result<host::Shard> shard = parse_shard(*arguments.shard);
    if (!shard)
      return shard.failure();
    settings.shard = *shard;
  }
  if (Result<void> read = read_sweep_options(arguments, settings.options); !read)
    return std::move(read).failure();
  if (Result<void> read = read_contenders(arguments, settings); !read)
    return std::move(read).failure();
  if (Result<void> read = read_instances(arguments, settings.plan); !read)
    return std::move(read).failure();
  // Cases are computed from their numbers, so a plan of any size takes no memory; their count
  // must fit the numbers.
  const auto cases = host::plan_cases(settings.plan);
  if (!cases)
    return failure(exit_usage, "--seeds {} on {} instances for {} solvers is 2^64 cases or more",
                   arguments.seeds, settings.plan.instances(), settings.plan.solvers.size());
  settings.cases = *cases;
  // This has to follow read_instances, which fills in the files compared. The plug-in's file is
  // compared later, in load_sweep_plugin, once its path is known.
  if (std::string refused = output_refused(arguments, settings); !refused.empty())
    return Failure{exit_usage, std::move(refused)};
  return settings;
}

namespace {

// The plug-in when a contender of the sweep is the plug-in (else none), its digest taken for the
// records.
Result<std::unique_ptr<host::PluginLibrary>> load_sweep_plugin(const BenchArguments& arguments,
                                                               BenchSettings& settings) {
  const bool runs_plugin =
      std::any_of(settings.plan.solvers.begin(), settings.plan.solvers.end(),
                  [](const host::Solver& solver) { return solver.is_plugin(); });
  // The null pointer is a success, not a failure: a sweep of other programs alone runs without any
  // plug-in to load, and bench_command passes the null on to run_sweep.
  if (!runs_plugin)
    return std::unique_ptr<host::PluginLibrary>();
  Result<std::unique_ptr<host::PluginLibrary>> loaded = load_plugin(arguments.run.plugin);
  if (!loaded)
    return loaded;
  const std::string& path = (*loaded)->path();
  warn_of_unread_hyperparameters(arguments.run, path);
  // Appending records to the library itself would damage it, so it is held to the same rule as the
  // formula files.
  if (const std::string refused = output_is_input("--out", settings.options.out, {path});
      !refused.empty())
    return Failure{exit_usage, refused};
  // A library that loaded but cannot be read for its digest ends with the exit code of one that
  // cannot be loaded.
  const Result<std::string> sha = host::file_sha256(path);
  if (!sha)
    return failure(exit_plugin_unloadable, "{}", sha.failure().message);
  // The digest is written into the settings, which is why they are not const here and why this
  // function must run before run_sweep.
  settings.options.plugin_sha256 = *sha;
  return loaded;
}

// Tells how the sweep ended: its fault, else its notes, the cases without a result, the summary
// table and its warnings, and an interruption; the exit code.
Result<int> report_sweep_end(const BenchArguments& arguments, const BenchSettings& settings,
                             host::SweepResult& sweep) {
  // Faults that concern the records file end the command here, before anything is printed. A write
  // error after some runs is the exception: it breaks out so that the summary is still shown, and
  // its message is returned further down.
  switch (sweep.fault) {
  case host::SweepFault::results_mismatch:
    return failure(exit_usage, "{}; resume with the same {}, or name another file", sweep.error,
                   identity_options_text());
  case host::SweepFault::results_in_the_way:
  case host::SweepFault::results_locked:
  case host::SweepFault::results_not_a_file:
    // The message is passed as an argument, not as the format, because a path in it may contain
    // braces.
    return failure(exit_usage, "{}", sweep.error);
  case host::SweepFault::results_malformed:
    return failure(exit_bad_input, "{}", sweep.error);
  case host::SweepFault::results_io:
    if (sweep.totals.runs() == 0)
      return failure(exit_system, "{}", sweep.error); // nothing to sum up: the error alone
    break;
  case host::SweepFault::none:
    break;
  }
  for (const std::string& note : sweep.notes)
    fmt::print(stderr, "zun bench: {}\n", host::escaped(note));
  for (const std::string& failure : sweep.failures)
    fmt::print(stderr, "zun: no result for {}\n", host::escaped(failure));
  if (sweep.skipped > 0)
    fmt::print(stderr, "zun bench: {} of {} cases were already in {}\n", sweep.skipped, sweep.cases,
               host::escaped(settings.options.out));
  const std::vector<results::SummaryRow> rows = sweep.totals.rows();
  const std::string table = arguments.by == "instance" ? results::instance_table(sweep.runs)
                                                       : results::summary_table(rows);
  // The table alone goes to stdout, while notes, failures and warnings go to stderr, so the output
  // can be piped as it is. fwrite takes the length, and the text is not read as a format.
  std::fwrite(table.data(), 1, table.size(), stdout);
  for (const std::string& warning : results::failure_warnings(rows))
    fmt::print(stderr, "zun bench: warning: {}\n", warning);
  // This comes before the test for a signal, so a sweep that was both interrupted and unable to
  // write its records reports the write error and its exit code.
  if (!sweep.error.empty())
    return failure(exit_system, "{}", sweep.error);
  if (sweep.stopped_by != 0) {
    // Cases already on file, cases run and cases without a result are taken off in turn: of 100
    // cases with 20 skipped, 50 run and 3 failed, 27 are left.
    const std::uint64_t left = sweep.cases - sweep.skipped - sweep.ran - sweep.failures.size();
    fmt::print(stderr, "zun bench: interrupted by {}: {} of {} cases not run{}\n",
               host::stop_signal_name(sweep.stopped_by), left, sweep.cases,
               settings.options.out.empty() ? "" : "; run the same command with --resume to go on");
    return 128 + sweep.stopped_by; // as a shell reports a process a signal ended
  }
  // A case without a result makes the exit code nonzero even though the summary was printed.
  return sweep.failures.empty() ? 0 : exit_system;
}

Result<int> bench_command(const BenchArguments& arguments) {
  // From here SIGINT and SIGTERM stop the sweep (also while its paths are walked): no case
  // starts after them, the running ones end unrecorded, and the summary of what the file holds
  // is printed.
  host::catch_stop_signals();
  Result<BenchSettings> settings = read_bench_arguments(arguments);
  if (!settings)
    return std::move(settings).failure();
  // The settings must come first: they tell whether the plug-in is among the contenders, and they
  // receive its digest. The pointer stays in this function until it returns, so the library
  // outlives the sweep that uses it.
  Result<std::unique_ptr<host::PluginLibrary>> plugin = load_sweep_plugin(arguments, *settings);
  if (!plugin)
    return std::move(plugin).failure();
  // The header is built just for a sweep that keeps records, as filling it in can mean running
  // each contender's program for its version.
  if (!settings->options.out.empty())
    settings->options.header = sweep_header(*settings);
  host::SweepResult sweep;
  // A std::system_error becomes the exit code for system trouble; exceptions of other types pass
  // through to the caller.
  try {
    sweep = host::run_sweep(plugin->get(), settings->plan, settings->shard, settings->options);
  } catch (const std::system_error& fault) {
    return failure(exit_system, "{}", fault.what());
  }
  return report_sweep_end(arguments, *settings, sweep);
}

// With --slurm the sweep goes to the cluster, else it runs here; the other --slurm-* options are
// refused without --slurm.
Result<int> bench_or_slurm_command(const BenchArguments& bench, const SlurmArguments& slurm) {
  if (slurm.slurm)
    return slurm_bench_command(bench, slurm);
  // One stray option is named even when several were given, in the order of the choices below.
  // When the first three do not hold, what remains is a non-empty list of --slurm-option values.
  if (slurm.tasks || slurm.throttle || !slurm.options.empty() || slurm.no_submit)
    return failure(exit_usage, "{} goes with --slurm",
                   slurm.tasks       ? "--slurm-tasks"
                   : slurm.throttle  ? "--slurm-throttle"
                   : slurm.no_submit ? "--slurm-no-submit"
                                     : "--slurm-option");
  return bench_command(bench);
}

} // namespace

void add_bench_command(CLI::App& app, int& exit_code) {
  // The parser keeps references to the fields of these two objects and fills them after this
  // function has returned, so they live on the heap.
  auto arguments = std::make_shared<BenchArguments>();
  auto slurm = std::make_shared<SlurmArguments>();
  CLI::App* bench = app.add_subcommand(
      "bench", "Sweep seeds over formula files and generated sizes and densities, for the "
               "plug-in and other solvers, in parallel runs; write one JSON line per run and "
               "print a summary table per solver and family or difficulty");
  bench->footer("Exit codes: 0 every case has a record; 2 bad command line, or --out is not a "
                "regular file, holds results without --resume, is in use by another sweep or "
                "holds runs of other settings; 3 bad difficulty, a missing path or a malformed "
                "--out file; 4 the "
                "plug-in cannot be loaded; 6 a run gave no record or --out cannot be "
                "written; 128 + N interrupted by signal N (SIGINT 130, SIGTERM 143): no case "
                "started after it, the file holds whole records only, --resume goes on.");
  add_bench_options(*bench, *arguments);
  add_slurm_options(*bench, *slurm);
  // The handler captures both pointers by value and thereby shares ownership, which keeps the
  // fields alive from parsing to the run.
  set_handler(*bench, exit_code,
              [arguments, slurm] { return bench_or_slurm_command(*arguments, *slurm); });
}

} // namespace zun::cli
