#include "sweep/sweep.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "io/challenge_writer.hpp"
#include "io/dimacs.hpp"
#include "io/seed_text.hpp"
#include "io/sha256.hpp"
#include "io/text_stream.hpp"
#include "runtime/memory_estimate.hpp"
#include "runtime/portfolio.hpp"
#include "runtime/refutation.hpp"
#include "runtime/stop_request.hpp"
#include "runtime/worker.hpp"
#include "sweep/case_cursor.hpp"
#include "sweep/contender.hpp"
#include "sweep/fork_server.hpp"
#include "sweep/owned_temporaries.hpp"
#include "sweep/plain_copies.hpp"
#include "sweep/progress_line.hpp"
#include "sweep/resume_index.hpp"
#include "sweep/run_record.hpp"
#include "sweep/runner_pool.hpp"
#include "sweep/temporary_instance.hpp"

namespace zun::host {

namespace {

using Clock = std::chrono::steady_clock;
using satisfiability::Challenge;

// A contender's standard output kept besides its v lines (read into the model as they come).
constexpr std::size_t contender_output_cap = std::size_t{64} << 20;

// The fields the summary and the progress line use; the rest (the solution above all) stays in
// the file only, so a long sweep's memory grows by little per run.
results::RunRecord lightened(results::RunRecord&& run) {
  run.solution.reset();
  run.plugin_stdout.reset();
  // A failed or wrong run's error starts the warning at the sweep's end (summary.hpp); its start
  // will do.
  constexpr std::size_t error_kept = 256;
  const results::Verdict verdict = results::verdict_of(results::column_of(run.outcome));
  if ((verdict == results::Verdict::failed || verdict == results::Verdict::wrong) && run.error)
    run.error->resize(std::min(run.error->size(), error_kept));
  else
    run.error.reset();
  run.plugin.reset();
  run.zun_version.reset();
  run.signal_name.reset();
  run.path.reset();
  run.search_fuel_budget_source.reset();
  if (run.portfolio)
    run.portfolio->seed.clear(); // its size stays: a resume compares it
  if (run.generated())
    run.instance.reset(); // the difficulty and seed say it
  return std::move(run);
}

// ---- the runner process ----

} // namespace

namespace {

// The formula file of a case, read and parsed, and the digest of the very bytes parsed
// (sha256; for a file that could not be parsed, of the file as it is now), which the record
// names: the file may have changed since the sweep took its digest.
DimacsResult read_instance_file(const std::string& path, const InputLimits& limits,
                                std::string& sha256) {
  Result<std::unique_ptr<TextStream>> opened = TextStream::open(path, limits);
  if (!opened)
    return std::move(opened).failure();
  TextStream& stream = **opened;
  stream.hash_raw_bytes();
  DimacsReader reader(stream.name(), stream.size_hint());
  DimacsResult read = read_dimacs(stream, reader);
  sha256 = read ? stream.raw_sha256().value_or("") : file_sha256(path).value_or("");
  return read;
}

// A contender reads its file itself: when the file changed (it rewrote it, say), what it
// answered cannot be checked against what it read, and the run is recorded as such. True when
// the file still holds the bytes of sha256.
bool unchanged(const std::string& path, const std::string& sha256, const char* when,
               results::RunRecord& record) {
  const Result<std::string> now = file_sha256(path);
  if (now && *now == sha256)
    return true;
  record.outcome = results::Outcome::invalid_input;
  record.error = fmt::format("{} changed {} (SHA-256 {} expected, {} found): what the "
                             "contender answered cannot be checked against what it read",
                             path, when, sha256, now ? *now : now.failure().message);
  record.solution.reset();
  record.unsatisfied_clauses.reset();
  return false;
}

// The SHA-256 of the plain DIMACS text of a challenge, as a plain copy of it holds it; nothing
// when it cannot be written.
std::optional<std::string> plain_text_sha256(const Challenge& challenge) {
  Sha256 hash;
  cookie_io_functions_t into_hash{};
  into_hash.write = [](void* cookie, const char* bytes, std::size_t size) -> ssize_t {
    static_cast<Sha256*>(cookie)->update({bytes, size});
    return static_cast<ssize_t>(size);
  };
  std::FILE* out = fopencookie(&hash, "w", into_hash);
  if (out == nullptr)
    return std::nullopt;
  const bool written = write_plain_dimacs(out, challenge);
  if (std::fclose(out) != 0 || !written)
    return std::nullopt;
  return hash.hex_digest();
}

// A case's instance as its run takes it: generated from its seed, or read from its file (the
// challenge is then missing when the file cannot be read, and record says why).
struct CaseInstance {
  std::optional<Challenge> challenge;
  std::string text;        // the record's instance: the file's path, or how it was generated
  std::string read_sha256; // of the bytes the case's file held when read
};

CaseInstance case_instance(const SweepPlan& plan, const SweepCase& sweep_case,
                           const SweepOptions& options, results::RunRecord& record) {
  CaseInstance instance;
  if (sweep_case.difficulty) {
    instance.challenge = Challenge::generate_instance(sweep_case.seed, *sweep_case.difficulty);
    instance.text = fmt::format("generated: seed {} variables {} clauses-per-thousand {}",
                                seed_hex(sweep_case.seed), sweep_case.difficulty->num_variables,
                                sweep_case.difficulty->clauses_per_thousand_variables);
    return instance;
  }
  const InstanceFile& file = plan.files[sweep_case.file];
  instance.text = file.path;
  DimacsResult read = read_instance_file(file.path, options.input_limits, instance.read_sha256);
  if (read) {
    instance.challenge = *std::move(read);
    instance.challenge->seed = sweep_case.seed;
  } else {
    record.outcome = read.failure().exit_status == exit_system ? results::Outcome::out_of_memory
                                                               : results::Outcome::invalid_input;
    record.error = read.failure().message;
    record.instance = file.path;
  }
  return instance;
}

// The plug-in's run of a case: alone, as a portfolio or as a sequence of restarts.
results::RunRecord plugin_case_record(const PluginLibrary& plugin, Challenge& challenge,
                                      const std::string& instance_text,
                                      const SweepOptions& options) {
  RunContext context;
  RunResult result;
  const PortfolioRestarts* restarts = options.restarts ? &*options.restarts : nullptr;
  if (options.portfolio > 0) {
    PortfolioResult portfolio =
        run_portfolio(plugin, challenge, options.run, options.portfolio, restarts);
    result = std::move(portfolio.result);
    context.portfolio = portfolio_run(portfolio);
    if (portfolio.restarts)
      context.restarts = restarts_run(*portfolio.restarts, *restarts);
  } else if (restarts) {
    RestartsResult sequence =
        run_restarts(plugin, challenge, options.run, RestartPlan{0, 1, restarts->fuel_limit});
    result = std::move(sequence.result);
    context.restarts = restarts_run(sequence.summary, *restarts);
  } else {
    if (options.run_seed)
      challenge.seed = *options.run_seed;
    result = run_challenge(plugin, challenge, options.run);
  }
  context.instance = instance_text;
  context.plugin = plugin.path();
  context.abi_version = plugin.abi_version();
  context.hyperparameters = options.run.hyperparameters;
  context.num_variables = challenge.num_variables;
  context.num_clauses = challenge.clauses.size();
  if (result.outcome != Outcome::solved && result.outcome != Outcome::invalid_challenge)
    context.unsatisfiable = refuted_by_propagation(challenge);
  results::RunRecord record = run_record(context, result);
  if (!options.plugin_sha256.empty())
    record.plugin_sha256 = options.plugin_sha256;
  return record;
}

// Another solver's run of a case, on a file it reads itself: the case's file, its plain copy
// (contender_path), or a temporary one of a generated instance. A failure when the temporary file
// cannot be written: the case then has no record.
Result<void> contender_case_record(const Solver& solver, const SweepPlan& plan,
                                   const SweepCase& sweep_case, const CaseInstance& instance,
                                   const SweepOptions& options, const std::string& contender_path,
                                   results::RunRecord& record) {
  const Challenge& challenge = *instance.challenge;
  TemporaryInstance temporary;
  if (sweep_case.difficulty)
    if (Result<void> written = temporary.write(challenge, *sweep_case.difficulty); !written)
      return written;
  const std::string path = sweep_case.difficulty    ? temporary.path()
                           : contender_path.empty() ? plan.files[sweep_case.file].path
                                                    : contender_path;
  record.instance = instance.text;
  record.num_variables = challenge.num_variables;
  record.num_clauses = challenge.clauses.size();
  // The file handed over must hold what this run parsed: the file itself (just read), or a plain
  // copy, which an earlier contender may have rewritten.
  const std::string handed_sha256 =
      contender_path.empty() ? instance.read_sha256 : plain_text_sha256(challenge).value_or("");
  const bool handed_as_parsed =
      sweep_case.difficulty || contender_path.empty() ||
      unchanged(path, handed_sha256, "since zun made it from the file", record);
  if (!handed_as_parsed)
    return {};
  const ContenderEnd end =
      run_contender(contender_arguments(solver.command, path, sweep_case.decimal_seed),
                    options.run.timeout_seconds, contender_output_cap, challenge.num_variables);
  classify_contender(end, challenge, record);
  if (!sweep_case.difficulty)
    unchanged(path, handed_sha256, "while the contender ran", record);
  return {};
}

} // namespace

Result<results::RunRecord> run_case_record(const PluginLibrary* plugin, const SweepPlan& plan,
                                           const SweepCase& sweep_case, const std::string& sha256,
                                           const SweepOptions& options,
                                           const std::string& contender_path) {
  const Solver& solver = plan.solvers[sweep_case.solver];
  results::RunRecord record;
  CaseInstance instance = case_instance(plan, sweep_case, options, record);
  if (instance.challenge) {
    // A plug-in run that cannot fit is refused as zun solve refuses it, before its worker starts;
    // a portfolio's workers each hold their own.
    std::optional<std::string> refusal;
    if (solver.is_plugin()) {
      MemoryEstimate estimate = estimate_run_memory(*instance.challenge);
      estimate.worker *= std::max(1u, options.portfolio);
      refusal = memory_refusal(estimate, memory_room(), "the run");
    }
    if (refusal) {
      record.outcome = results::Outcome::out_of_memory;
      record.error = *refusal;
      record.instance = instance.text;
      record.num_variables = instance.challenge->num_variables;
      record.num_clauses = instance.challenge->clauses.size();
    } else if (solver.is_plugin()) {
      record = plugin_case_record(*plugin, *instance.challenge, instance.text, options);
    } else if (Result<void> ran = contender_case_record(solver, plan, sweep_case, instance, options,
                                                        contender_path, record);
               !ran) {
      return std::move(ran).failure();
    }
  }
  record.solver = solver.name;
  record.seed = seed_hex(sweep_case.seed);
  if (sweep_case.difficulty) {
    record.density_recorded = true;
    record.clauses_per_thousand_variables = sweep_case.difficulty->clauses_per_thousand_variables;
  } else {
    record.instance_sha256 = instance.read_sha256.empty() ? sha256 : instance.read_sha256;
    record.family = plan.files[sweep_case.file].family;
  }
  record.timeout_recorded = true;
  record.timeout = options.run.timeout_seconds;
  record.zun_version = zun_version();
  return record;
}

namespace {

// What a runner sends: 'R' and the record line with its newline, or 'E' and why it has none.

std::string run_case(const PluginLibrary* plugin, const SweepPlan& plan,
                     const SweepCase& sweep_case, const std::string& sha256,
                     const SweepOptions& options, const std::string& contender_path) {
  try {
    const Result<results::RunRecord> record =
        run_case_record(plugin, plan, sweep_case, sha256, options, contender_path);
    return record ? "R" + record_line(*record) + "\n" : "E" + record.failure().message;
  } catch (const std::bad_alloc&) {
    return "Enot enough memory to make or run the instance";
  } catch (const std::exception& fault) {
    return std::string("E") + fault.what();
  }
}

// How a results file's run differs from this sweep in one setting (a run without a portfolio
// is one worker's); empty when it agrees.
std::string other_setting(SweepSetting setting, const results::RunRecord& run,
                          const SweepOptions& options) {
  // Only a run that reached the plug-in (its record has the fuel budget it was given) has
  // settings to differ in: a file that could not be read, or a run refused for memory, is the
  // same record under any. The timeout is recorded for every run.
  const bool plugin_run = run.solver == results::plugin_solver && run.fuel_budget;
  switch (setting) {
  case SweepSetting::fuel:
    if (plugin_run && *run.fuel_budget != options.run.fuel)
      return fmt::format("fuel budget {}", *run.fuel_budget);
    break;
  case SweepSetting::hyperparameters:
    if (plugin_run && run.hyperparameters_recorded &&
        run.hyperparameters != options.run.hyperparameters)
      return run.hyperparameters ? fmt::format("hyperparameters {}", *run.hyperparameters)
                                 : std::string("no hyperparameters");
    break;
  case SweepSetting::plugin:
    if (plugin_run && run.plugin_sha256 && !options.plugin_sha256.empty() &&
        *run.plugin_sha256 != options.plugin_sha256)
      return fmt::format("the plug-in of SHA-256 {}", *run.plugin_sha256);
    break;
  case SweepSetting::portfolio:
    if (plugin_run && run.workers() != std::max(1u, options.portfolio))
      return run.portfolio ? fmt::format("a portfolio of {} workers", run.workers())
                           : std::string("no portfolio");
    break;
  case SweepSetting::restarts:
    if (plugin_run && run.restarts.has_value() != options.restarts.has_value())
      return run.restarts ? "restarts" : "no restarts";
    // A line from before records named the limit has none to differ in.
    if (plugin_run && run.restarts && run.restarts->fuel_limit_recorded &&
        run.restarts->fuel_limit != options.restarts->fuel_limit)
      return run.restarts->fuel_limit ? fmt::format("restart fuel {}", *run.restarts->fuel_limit)
                                      : std::string("restarts without a fuel limit");
    break;
  case SweepSetting::timeout:
    if (run.timeout_recorded && run.timeout != options.run.timeout_seconds)
      return run.timeout ? fmt::format("timeout {} s", *run.timeout) : std::string("no timeout");
    break;
  }
  return {};
}

// What a results file's index must have been written under to be used: this zun and the
// settings a resume checks (sweep_settings), each text with its length so that no two differ
// only in where one ends.
std::string sweep_identity(const SweepOptions& options) {
  const auto text = [](const std::optional<std::string>& value) {
    return value ? fmt::format("{}:{}", value->size(), *value) : std::string("-");
  };
  const auto figure = [](const auto& value) {
    return value ? fmt::format("{}", *value) : std::string("-");
  };
  return fmt::format(
      "zun {}; fuel {}; hyperparameters {}; plug-in {}; portfolio {}; restarts {}, fuel {}; "
      "timeout {}",
      text(zun_version()), options.run.fuel, text(options.run.hyperparameters),
      text(options.plugin_sha256), options.portfolio, options.restarts.has_value(),
      options.restarts ? figure(options.restarts->fuel_limit) : "-",
      figure(options.run.timeout_seconds));
}

} // namespace

// The key of a planned case, used to look it up among the recorded ones. Solver name, path, digest
// and seed text have to be formed just as run_case_record writes them; a changed file gets a new
// digest and therefore a new key.
results::CaseKey case_key(const SweepPlan& plan, const SweepCase& sweep_case,
                          const std::string& sha256) {
  results::CaseKey key;
  key.solver = plan.solvers[sweep_case.solver].name;
  if (sweep_case.difficulty) {
    key.num_variables = sweep_case.difficulty->num_variables;
    key.clauses_per_thousand_variables = sweep_case.difficulty->clauses_per_thousand_variables;
  } else {
    key.instance = plan.files[sweep_case.file].path;
    key.instance_sha256 = sha256;
  }
  key.seed = seed_hex(sweep_case.seed);
  return key;
}

namespace {

// A runner's request: the case's number, its file's SHA-256 (which the sweep took) and the path
// its contender is handed instead of the file (a plain copy), if any.
std::string case_request(const SweepCase& sweep_case, const std::string& sha256,
                         const std::string& contender_path) {
  return fmt::format("{} {} {}", sweep_case.number, sha256, contender_path);
}

std::string run_request(const PluginLibrary* plugin, const SweepPlan& plan,
                        const SweepOptions& options, std::string_view request) {
  const std::size_t first = request.find(' ');
  const std::size_t second = request.find(' ', first + 1);
  std::uint64_t number = 0;
  for (const char digit : request.substr(0, first))
    number = number * 10 + static_cast<std::uint64_t>(digit - '0');
  const std::string sha(request.substr(first + 1, second - first - 1));
  const std::string contender_path(request.substr(second + 1));
  return run_case(plugin, plan, case_at(plan, number), sha, options, contender_path);
}

// A sweep under way: its results file, the cases to run, and what it has counted.
struct SweepRun {
  SweepRun(const SweepPlan& plan, const SweepOptions& options, ResultsAppender& appender,
           ResumeIndex& index, CaseCursor& cursor, SweepResult& sweep,
           std::uint64_t cases_before_passing)
      : plan(plan), options(options), appender(appender), index(index), cursor(cursor),
        sweep(sweep), cases_before_passing(cases_before_passing),
        identity(sweep_identity(options)) {}

  const SweepPlan& plan;
  const SweepOptions& options;
  ResultsAppender& appender;
  ResumeIndex& index; // of the results file's records, saved beside it
  CaseCursor& cursor;
  SweepResult& sweep;
  // A shard of several: its cases before those of once-per-file contenders are passed over.
  std::uint64_t cases_before_passing = 0;
  std::uint64_t solved_now = 0; // runs recorded now that solved
  // The cases of the tasks running, by task number: only those, so a sweep of any length holds
  // no more than jobs of them.
  std::map<std::uint64_t, results::CaseKey> running;
  std::uint64_t handed_out = 0;
  bool header_written = false;
  // Files whose runs read other bytes than their first case's digest, noted once each.
  std::set<std::string> changed_files;
  std::vector<std::string> changed_notes;
  // Contenders' plain copies of the files, and the tasks that use one.
  std::optional<PlainCopies> plain;
  std::map<std::uint64_t, std::size_t> plain_users;
  const std::string identity; // the settings the index is saved under
  // The index is saved again while the sweep runs, so that a killed sweep's resume reads only
  // the runs after the last save: each minute, or less often when a save takes long.
  Clock::time_point next_save = Clock::now() + std::chrono::minutes(1);
  std::string index_error; // why the index could not be saved, once

  void save_index() {
    if (options.out.empty() || appender.fd() < 0 || !sweep.error.empty())
      return;
    const Clock::time_point start = Clock::now();
    if (const Result<void> saved = index.save(options.out, appender.fd(), identity, sweep.totals);
        !saved && index_error.empty())
      index_error = fmt::format("{}; the next --resume reads {} in full", saved.failure().message,
                                options.out);
    const Clock::time_point now = Clock::now();
    next_save = now + std::max<Clock::duration>(std::chrono::minutes(1), 20 * (now - start));
  }

  ProgressCounts counts() const {
    ProgressCounts counts;
    counts.cases = sweep.cases;
    counts.done = sweep.skipped + sweep.ran + sweep.failures.size();
    counts.solved = cursor.skipped_solved() + solved_now;
    counts.running = running.size();
    counts.failures = sweep.failures.size();
    counts.finished_now = sweep.ran + sweep.failures.size();
    return counts;
  }

  std::optional<Task> next() {
    std::optional<NextCase> next = cursor.next();
    sweep.skipped = cursor.skipped();
    if (cases_before_passing > 0)
      sweep.cases = cases_before_passing - cursor.passed_over();
    if (!next)
      return std::nullopt;
    // A contender is one program, whatever it starts: it holds one slot.
    const bool plugin_case = plan.solvers[next->sweep_case.solver].is_plugin();
    std::string contender_path;
    if (plain && !plugin_case && !next->sweep_case.difficulty) {
      const std::size_t file = next->sweep_case.file;
      contender_path = plain->acquire(file, plan.files[file].path);
      plain_users.emplace(handed_out, file);
    }
    running.emplace(handed_out++, std::move(next->key));
    return Task{{},
                plugin_case ? std::max(1u, options.portfolio) : 1u,
                case_request(next->sweep_case, next->sha256, contender_path)};
  }

  // A run that read other bytes than its case's digest (taken when the file's first case came
  // up) is recorded under what it read; the sweep says the file changed.
  void note_change(const results::CaseKey& key, const results::RunRecord& run,
                   const std::string& what) {
    if (!run.instance_sha256 || key.instance_sha256.empty() ||
        *run.instance_sha256 == key.instance_sha256 || !changed_files.insert(key.instance).second)
      return;
    changed_notes.push_back(fmt::format(
        "{} changed during the sweep (SHA-256 {} when its first case came up, {} when {} read "
        "it): each run is recorded under the digest of what it read",
        key.instance, key.instance_sha256,
        run.instance_sha256->empty() ? "unreadable" : *run.instance_sha256, what));
  }

  // The sweep's header goes before its first record.
  Result<void> write_header() {
    if (!options.header || header_written)
      return {};
    header_written = true;
    return appender.append(results::header_line(*options.header) + "\n");
  }

  void done(std::uint64_t task, const std::string& bytes, int status) {
    const auto found = running.find(task);
    const std::string what = results::describe(found->second);
    const results::CaseKey key = std::move(found->second);
    running.erase(found);
    if (const auto user = plain_users.find(task); user != plain_users.end()) {
      plain->release(user->second);
      plain_users.erase(user);
    }
    if (!sent_record(bytes)) {
      sweep.failures.push_back(!bytes.empty() && bytes[0] == 'E'
                                   ? fmt::format("{}: {}", what, bytes.substr(1))
                                   : fmt::format("{}: the runner ended with {} and no record", what,
                                                 status_text(status)));
      return;
    }
    const std::string_view line = std::string_view(bytes).substr(1);
    std::optional<results::RunRecord> run;
    const results::ReadEnd read = results::read_records(
        line, "", [&run](results::RunRecord&& record, std::string_view, std::uint64_t) {
          run = std::move(record);
        });
    if (!run || !read.error.empty()) {
      sweep.failures.push_back(what + ": the runner sent an unreadable record");
      return;
    }
    // A run counts once its line is in the file.
    Result<void> written = write_header();
    if (written)
      written = appender.append(line);
    if (!written) {
      if (sweep.error.empty()) {
        sweep.fault = SweepFault::results_io;
        sweep.error = std::move(written).failure().message;
      }
      return;
    }
    note_change(key, *run, what);
    solved_now += run->solved() ? 1 : 0;
    sweep.totals.add(*run);
    index.add(*run);
    if (Clock::now() >= next_save)
      save_index();
    if (options.keep_runs)
      sweep.runs.push_back(lightened(std::move(*run)));
    ++sweep.ran;
  }
};

// Runs the cursor's cases in the server's runners, appending each record as it comes.
void run_cases(ForkServer& server, SweepRun& state) {
  ProgressLine progress(STDERR_FILENO, state.options.progress == ProgressForm::terminal);
  auto show = [&](bool last) {
    if (state.options.progress != ProgressForm::none)
      progress.show(state.counts(), last);
  };
  PoolCallbacks callbacks;
  callbacks.next = [&] { return state.next(); };
  callbacks.done = [&](std::uint64_t task, const std::string& bytes, int status) {
    state.done(task, bytes, status);
  };
  callbacks.complete = sent_record;
  callbacks.tick = [&] { show(false); };
  callbacks.go_on = [&] { return state.sweep.error.empty(); };
  show(false);
  state.sweep.stopped_by = run_in_runners(state.options.jobs, callbacks, {}, &server);
  show(true);
}

// The cases of the shard. A contender that runs once per instance file skips its other seeds'
// cases (a generated instance is another one on each seed): counted out here for one shard of
// all; a shard of several counts them out as it passes them.
std::uint64_t cases_to_run(const SweepPlan& plan, const Shard& shard) {
  const std::uint64_t total = plan_cases(plan).value_or(0);
  std::uint64_t cases = shard_cases(total, shard);
  const std::uint64_t once_solvers =
      std::uint64_t(std::count_if(plan.solvers.begin(), plan.solvers.end(),
                                  [](const Solver& solver) { return solver.runs_once(); }));
  if (shard.count == 1 && total > 0)
    cases -= plan.files.size() * (plan.last_seed - plan.first_seed) * once_solvers;
  return cases;
}

// What a sweep knows of its results file's earlier runs: the cases held and the file's index
// (the summary's totals go into the sweep's result).
struct EarlierRuns {
  EarlierRuns(const SweepPlan& plan, const Shard& shard)
      : plan(plan), shard(shard), held(std::in_place, plan, shard) {}

  const SweepPlan& plan;
  Shard shard;
  std::optional<HeldCases> held;
  ResumeIndex index;
  std::string index_note; // why the index was not used, if it was not

  // Opens the results file for appending (appender), reading its earlier runs: a resume takes
  // those the file's index covers from the index, the rest from the file. The records themselves
  // (for the instance table) only the file has.
  Result<void, OpenFault> read(ResultsAppender& appender, const SweepOptions& options,
                               SweepResult& sweep) {
    KnownPart known;
    known.start = [&](int fd) -> std::uint64_t {
      if (options.keep_runs)
        return 0;
      const Result<std::optional<std::uint64_t>> covered =
          index.load(options.out, fd, sweep_identity(options), sweep.totals);
      if (!covered) {
        index_note =
            fmt::format("{}: {} was read in full instead", covered.failure().message, options.out);
        return 0;
      }
      if (!*covered)
        return 0;
      index.feed(*held);
      return **covered;
    };
    known.forget = [&] {
      index_note = fmt::format("the lines past what {} covers are no records: {} was read in "
                               "full instead",
                               ResumeIndex::path_of(options.out), options.out);
      index.clear();
      sweep.totals = results::SummaryTotals();
      held.emplace(plan, shard);
    };
    return appender.open(
        options.out, options.resume,
        [&](results::RunRecord&& run) -> std::string {
          // Resuming with other settings would mix two sweeps in one file.
          const auto key = results::case_key(run);
          for (const SweepSetting setting : sweep_settings)
            if (const std::string other = other_setting(setting, run, options); !other.empty())
              return fmt::format("{} holds runs of another sweep ({} was run with {})", options.out,
                                 key ? results::describe(*key) : "a run", other);
          index.add(run);
          if (key)
            held->add(*key, run.solved());
          sweep.totals.add(run);
          if (options.keep_runs)
            sweep.runs.push_back(lightened(std::move(run)));
          return "";
        },
        &known);
  }
};

} // namespace

SweepResult run_sweep(const PluginLibrary* plugin, const SweepPlan& plan, const Shard& shard,
                      const SweepOptions& options) {
  SweepResult sweep;
  sweep.cases = cases_to_run(plan, shard);
  // Made first, while this process holds none of the results file: every runner is forked from
  // it, so a run costs the same at the millionth record as at the first.
  ForkServer server(
      [&](std::string_view request) { return run_request(plugin, plan, options, request); }, {});
  ResultsAppender appender;
  EarlierRuns earlier(plan, shard);
  if (!options.out.empty()) {
    if (Result<void, OpenFault> opened = earlier.read(appender, options, sweep); !opened) {
      OpenFault fault = std::move(opened).failure();
      SweepResult stopped;
      stopped.cases = sweep.cases;
      stopped.fault = fault.fault;
      stopped.error = std::move(fault.message);
      return stopped;
    }
  }
  std::optional<HeldCases>& held = earlier.held;
  ResumeIndex& index = earlier.index;
  held->finish();
  CaseCursor cursor(plan, shard, *held, options.out);
  SweepRun state(plan, options, appender, index, cursor, sweep, shard.count > 1 ? sweep.cases : 0);
  if (options.plain_input)
    state.plain.emplace(options.input_limits);
  // Contenders read generated instances from temporary files, and plain copies from a
  // temporary folder: what a killed sweep left goes first, and what runners killed at a stop
  // leave goes at the end.
  const bool has_contenders = std::any_of(plan.solvers.begin(), plan.solvers.end(),
                                          [](const Solver& solver) { return !solver.is_plugin(); });
  const bool writes_temporaries =
      has_contenders && (!plan.difficulties.empty() || options.plain_input);
  if (writes_temporaries)
    remove_abandoned_temporaries();
  run_cases(server, state);
  if (writes_temporaries)
    remove_abandoned_temporaries();
  state.save_index();
  if (!earlier.index_note.empty())
    sweep.notes.push_back(earlier.index_note);
  if (!state.index_error.empty())
    sweep.notes.push_back(state.index_error);
  sweep.notes.insert(sweep.notes.end(), cursor.notes().begin(), cursor.notes().end());
  sweep.notes.insert(sweep.notes.end(), state.changed_notes.begin(), state.changed_notes.end());
  if (Result<void> closed = appender.close(); !closed && sweep.error.empty()) {
    sweep.fault = SweepFault::results_io;
    sweep.error = std::move(closed).failure().message;
  }
  return sweep;
}

} // namespace zun::host
