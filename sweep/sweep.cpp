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
#include "sweep/contender.hpp"
#include "sweep/plain_copies.hpp"
#include "sweep/run_record.hpp"
#include "sweep/runner_pool.hpp"
#include "sweep/temporary_instance.hpp"

namespace zun::host {

namespace {

using Clock = std::chrono::steady_clock;
using satisfiability::Challenge;

// A contender's standard output kept: room for a model line per variable and then some.
std::size_t contender_output_cap(std::uint64_t num_variables) {
  return (std::size_t{64} << 20) + 24 * static_cast<std::size_t>(num_variables);
}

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

std::string duration_text(double seconds) {
  const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
  if (whole < 60)
    return fmt::format("{}s", whole);
  if (whole < 3600)
    return fmt::format("{}m{:02}s", whole / 60, whole % 60);
  return fmt::format("{}h{:02}m{:02}s", whole / 3600, whole / 60 % 60, whole % 60);
}

// ---- the runner process ----

} // namespace

namespace {

// The formula file of a case, read and parsed, and the digest of the very bytes parsed
// (sha256; for a file that could not be parsed, of the file as it is now), which the record
// names: the file may have changed since the sweep took its digest.
DimacsResult read_instance_file(const std::string& path, const InputLimits& limits,
                                std::string& sha256) {
  std::string error;
  const std::unique_ptr<TextStream> stream = TextStream::open(path, limits, error);
  if (!stream)
    return {std::nullopt, std::move(error)};
  stream->hash_raw_bytes();
  DimacsReader reader(stream->name(), stream->size_hint());
  DimacsResult read = read_dimacs(*stream, reader);
  std::string ignored;
  sha256 =
      read.challenge ? stream->raw_sha256().value_or("") : file_sha256(path, ignored).value_or("");
  return read;
}

// A contender reads its file itself: when the file changed (it rewrote it, say), what it
// answered cannot be checked against what it read, and the run is recorded as such. True when
// the file still holds the bytes of sha256.
bool unchanged(const std::string& path, const std::string& sha256, const char* when,
               results::RunRecord& record) {
  std::string error;
  const std::optional<std::string> now = file_sha256(path, error);
  if (now == sha256)
    return true;
  record.outcome = results::Outcome::invalid_input;
  record.error = fmt::format("{} changed {} (SHA-256 {} expected, {} found): what the "
                             "contender answered cannot be checked against what it read",
                             path, when, sha256, now ? *now : error);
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

} // namespace

results::RunRecord run_case_record(const PluginLibrary* plugin, const SweepPlan& plan,
                                   const SweepCase& sweep_case, const std::string& sha256,
                                   const SweepOptions& options, const std::string& contender_path) {
  const Solver& solver = plan.solvers[sweep_case.solver];
  results::RunRecord record;
  std::string read_sha256; // of the bytes this run's file held when read
  std::optional<Challenge> challenge;
  std::string instance_text;
  if (sweep_case.difficulty) {
    challenge = Challenge::generate_instance(sweep_case.seed, *sweep_case.difficulty);
    instance_text = fmt::format("generated: seed {} variables {} clauses-per-thousand {}",
                                seed_hex(sweep_case.seed), sweep_case.difficulty->num_variables,
                                sweep_case.difficulty->clauses_per_thousand_variables);
  } else {
    const InstanceFile& file = plan.files[sweep_case.file];
    instance_text = file.path;
    DimacsResult read = read_instance_file(file.path, options.input_limits, read_sha256);
    if (read.challenge) {
      challenge = std::move(read.challenge);
      challenge->seed = sweep_case.seed;
    } else {
      record.outcome =
          read.out_of_memory ? results::Outcome::out_of_memory : results::Outcome::invalid_input;
      record.error = read.error;
      record.instance = file.path;
    }
  }
  if (challenge) {
    // A plug-in run that cannot fit is refused as zun solve refuses it, before its worker starts;
    // a portfolio's workers each hold their own.
    std::optional<std::string> refusal;
    if (solver.is_plugin()) {
      MemoryEstimate estimate = estimate_run_memory(*challenge);
      estimate.worker *= std::max(1u, options.portfolio);
      refusal = memory_refusal(estimate, memory_room(), "the run");
    }
    if (refusal) {
      record.outcome = results::Outcome::out_of_memory;
      record.error = *refusal;
      record.instance = instance_text;
      record.num_variables = challenge->num_variables;
      record.num_clauses = challenge->clauses.size();
    } else if (solver.is_plugin()) {
      RunContext context;
      RunResult result;
      const PortfolioRestarts* restarts = options.restarts ? &*options.restarts : nullptr;
      if (options.portfolio > 0) {
        PortfolioResult portfolio =
            run_portfolio(*plugin, *challenge, options.run, options.portfolio, restarts);
        result = std::move(portfolio.result);
        context.portfolio = portfolio_run(portfolio);
        if (portfolio.restarts)
          context.restarts = restarts_run(*portfolio.restarts);
      } else if (restarts) {
        RestartsResult sequence =
            run_restarts(*plugin, *challenge, options.run, RestartPlan{0, 1, restarts->fuel_limit});
        result = std::move(sequence.result);
        context.restarts = restarts_run(sequence.summary);
      } else {
        if (options.run_seed)
          challenge->seed = *options.run_seed;
        result = run_challenge(*plugin, *challenge, options.run);
      }
      context.instance = instance_text;
      context.plugin = plugin->path();
      context.abi_version = plugin->abi_version();
      context.hyperparameters = options.run.hyperparameters;
      context.num_variables = challenge->num_variables;
      context.num_clauses = challenge->clauses.size();
      if (result.outcome != Outcome::solved && result.outcome != Outcome::invalid_challenge)
        context.unsatisfiable = refuted_by_propagation(*challenge);
      record = run_record(context, result);
      if (!options.plugin_sha256.empty())
        record.plugin_sha256 = options.plugin_sha256;
    } else {
      TemporaryInstance temporary;
      if (sweep_case.difficulty)
        temporary.write(*challenge, *sweep_case.difficulty);
      const std::string path = sweep_case.difficulty    ? temporary.path()
                               : contender_path.empty() ? plan.files[sweep_case.file].path
                                                        : contender_path;
      record.instance = instance_text;
      record.num_variables = challenge->num_variables;
      record.num_clauses = challenge->clauses.size();
      // The file handed over must hold what this run parsed: the file itself (just read), or
      // a plain copy, which an earlier contender may have rewritten.
      const std::string handed_sha256 =
          contender_path.empty() ? read_sha256 : plain_text_sha256(*challenge).value_or("");
      const bool handed_as_parsed =
          sweep_case.difficulty || contender_path.empty() ||
          unchanged(path, handed_sha256, "since zun made it from the file", record);
      if (handed_as_parsed) {
        const ContenderEnd end = run_contender(
            contender_arguments(solver.command, path, sweep_case.decimal_seed),
            options.run.timeout_seconds, contender_output_cap(challenge->num_variables));
        classify_contender(end, *challenge, record);
        if (!sweep_case.difficulty)
          unchanged(path, handed_sha256, "while the contender ran", record);
      }
    }
  }
  record.solver = solver.name;
  record.seed = seed_hex(sweep_case.seed);
  if (sweep_case.difficulty) {
    record.density_recorded = true;
    record.clauses_per_thousand_variables = sweep_case.difficulty->clauses_per_thousand_variables;
  } else {
    record.instance_sha256 = read_sha256.empty() ? sha256 : read_sha256;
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
    return "R" +
           record_line(run_case_record(plugin, plan, sweep_case, sha256, options, contender_path)) +
           "\n";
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
    break;
  case SweepSetting::timeout:
    if (run.timeout_recorded && run.timeout != options.run.timeout_seconds)
      return run.timeout ? fmt::format("timeout {} s", *run.timeout) : std::string("no timeout");
    break;
  }
  return {};
}

} // namespace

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

ResultsFile read_results_file(const std::string& path) {
  ResultsFile file;
  const results::ReadEnd end = results::read_records_file(
      path,
      [&file](results::RunRecord&& run, std::string_view, std::uint64_t) {
        if (auto key = results::case_key(run)) {
          file.cases[*key] = run.solved();
          if (run.instance_sha256)
            file.file_sha[key->instance] = *run.instance_sha256;
        }
        file.runs.push_back(lightened(std::move(run)));
      },
      &file.exists);
  file.error = end.error;
  file.malformed = end.malformed;
  if (!file.error.empty()) {
    file.runs.clear();
    file.cases.clear();
  }
  file.valid_bytes = end.valid_bytes;
  file.dropped_bytes = end.dropped_bytes;
  file.needs_newline = end.needs_newline;
  return file;
}

SweepResult run_sweep(const PluginLibrary* plugin, const SweepPlan& plan, const Shard& shard,
                      const SweepOptions& options) {
  SweepResult sweep;
  const std::uint64_t total = plan_cases(plan).value_or(0);
  sweep.cases = shard_cases(total, shard);
  // A contender that runs once per instance file skips its other seeds' cases (a generated
  // instance is another one on each seed): counted out here for one shard of all; a shard of
  // several counts them out as it passes them.
  const std::uint64_t once_solvers =
      std::uint64_t(std::count_if(plan.solvers.begin(), plan.solvers.end(),
                                  [](const Solver& solver) { return solver.runs_once(); }));
  if (shard.count == 1 && total > 0)
    sweep.cases -= plan.files.size() * (plan.last_seed - plan.first_seed) * once_solvers;

  int out_fd = -1;
  ResultsFile earlier;
  auto stop = [&](SweepFault fault, std::string error) {
    if (out_fd >= 0)
      close(out_fd);
    sweep.fault = fault;
    sweep.error = std::move(error);
    return sweep;
  };
  if (!options.out.empty()) {
    // Only a regular file (or none yet) is a results file: a device or FIFO would be read
    // without end, or block.
    struct stat info {};
    if (stat(options.out.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      return stop(SweepFault::results_not_a_file,
                  fmt::format("--out {} is not a regular file; name a results file (JSON lines) "
                              "to append to",
                              options.out));
    out_fd = open(options.out.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (out_fd < 0)
      return stop(SweepFault::results_io, fmt::format("{}: cannot open for writing: {}",
                                                      options.out, std::strerror(errno)));
    if (fstat(out_fd, &info) != 0 || !S_ISREG(info.st_mode))
      return stop(SweepFault::results_not_a_file,
                  fmt::format("--out {} is not a regular file", options.out));
    // One sweep at a time appends to a file: a second would run every case again.
    if (flock(out_fd, LOCK_EX | LOCK_NB) != 0)
      return stop(errno == EWOULDBLOCK ? SweepFault::results_locked : SweepFault::results_io,
                  errno == EWOULDBLOCK
                      ? fmt::format("{} is in use by another zun bench (it holds the file's "
                                    "lock); wait for it to end, or name another file",
                                    options.out)
                      : fmt::format("{}: cannot lock: {}", options.out, std::strerror(errno)));
    earlier = read_results_file(options.out);
    if (!earlier.error.empty())
      return stop(earlier.malformed ? SweepFault::results_malformed : SweepFault::results_io,
                  earlier.error);
    if (!options.resume && (earlier.valid_bytes + earlier.dropped_bytes) > 0)
      return stop(SweepFault::results_in_the_way,
                  fmt::format("{} already holds results; add --resume to continue that sweep, "
                              "or name another file",
                              options.out));
    // Resuming with other settings would mix two sweeps in one file.
    for (const results::RunRecord& run : earlier.runs)
      for (const SweepSetting setting : sweep_settings) {
        const std::string other = other_setting(setting, run, options);
        if (other.empty())
          continue;
        const auto key = results::case_key(run);
        return stop(SweepFault::results_mismatch,
                    fmt::format("{} holds runs of another sweep ({} was run with {})", options.out,
                                key ? results::describe(*key) : "a run", other));
      }
    bool ready = true;
    if (earlier.dropped_bytes > 0)
      ready = ftruncate(out_fd, static_cast<off_t>(earlier.valid_bytes)) == 0;
    if (ready && earlier.needs_newline)
      ready = write_all(out_fd, "\n", 1);
    if (!ready)
      return stop(SweepFault::results_io,
                  fmt::format("{}: cannot write: {}", options.out, std::strerror(errno)));
    fcntl(out_fd, F_SETFL, fcntl(out_fd, F_GETFL) & ~O_NONBLOCK);
    sweep.runs = std::move(earlier.runs);
  }

  // The files' digests, each taken when its first case comes up.
  std::vector<std::optional<std::string>> file_sha(plan.files.size());
  auto sha_of = [&](const SweepCase& sweep_case) -> const std::string& {
    static const std::string none;
    if (sweep_case.difficulty)
      return none;
    std::optional<std::string>& sha = file_sha[sweep_case.file];
    if (!sha) {
      const std::string& path = plan.files[sweep_case.file].path;
      std::string ignored; // an unreadable file is run (and recorded as invalid input) anyway
      sha = file_sha256(path, ignored).value_or("");
      const auto recorded = earlier.file_sha.find(path);
      if (recorded != earlier.file_sha.end() && recorded->second != *sha)
        sweep.notes.push_back(fmt::format(
            "{} changed since its runs in {} were recorded (SHA-256 {} then, {} now): its "
            "cases run again",
            path, options.out, recorded->second, sha->empty() ? "unreadable" : *sha));
    }
    return *sha;
  };

  std::uint64_t solved = 0; // of the shard's cases, for the progress line
  std::uint64_t next_number = shard.index;
  struct Next {
    SweepCase sweep_case;
    results::CaseKey key;
  };
  // The next case of the shard not in the results file yet.
  auto next_case = [&]() -> std::optional<Next> {
    while (next_number < total) {
      const SweepCase sweep_case = case_at(plan, next_number);
      next_number = total - next_number <= shard.count ? total : next_number + shard.count;
      if (plan.solvers[sweep_case.solver].runs_once() && !sweep_case.difficulty &&
          sweep_case.decimal_seed != plan.first_seed) {
        if (shard.count > 1)
          --sweep.cases;
        continue;
      }
      results::CaseKey key = case_key(plan, sweep_case, sha_of(sweep_case));
      const auto done = earlier.cases.find(key);
      if (done == earlier.cases.end())
        return Next{sweep_case, std::move(key)};
      ++sweep.skipped;
      solved += done->second ? 1 : 0;
    }
    return std::nullopt;
  };

  const auto start = Clock::now();
  auto show_progress = [&](bool last) {
    if (!options.progress)
      return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t done = sweep.skipped + sweep.ran + sweep.failures.size();
    const std::uint64_t left = sweep.cases - std::min(sweep.cases, done);
    const std::uint64_t finished_now = sweep.ran + sweep.failures.size();
    const std::string eta = left == 0 ? "0s"
                            : finished_now == 0
                                ? "unknown"
                                : duration_text(elapsed / double(finished_now) * double(left));
    const std::string line =
        fmt::format("\r\033[Kzun bench: {}/{} done, {} solved, {} elapsed, {} left{}", done,
                    sweep.cases, solved, duration_text(elapsed), eta, last ? "\n" : "");
    write_all(STDERR_FILENO, line.data(), line.size());
  };

  // The cases of the tasks running, by task number: only those, so a sweep of any length holds
  // no more than jobs of them.
  std::map<std::uint64_t, results::CaseKey> running;
  std::set<std::string> changed_files; // noted once each
  std::uint64_t handed_out = 0;
  bool header_written = false;
  // Contenders' plain copies of the files, and the tasks that use one.
  std::optional<PlainCopies> plain;
  if (options.plain_input)
    plain.emplace(options.input_limits);
  std::map<std::uint64_t, std::size_t> plain_users;
  PoolCallbacks callbacks;
  callbacks.next = [&]() -> std::optional<Task> {
    std::optional<Next> next = next_case();
    if (!next)
      return std::nullopt;
    const std::string sha = sha_of(next->sweep_case);
    // A contender is one program, whatever it starts: it holds one slot.
    const bool plugin_case = plan.solvers[next->sweep_case.solver].is_plugin();
    std::string contender_path;
    if (plain && !plugin_case && !next->sweep_case.difficulty) {
      const std::size_t file = next->sweep_case.file;
      contender_path = plain->acquire(file, plan.files[file].path);
      plain_users.emplace(handed_out, file);
    }
    running.emplace(handed_out++, std::move(next->key));
    return Task{[&, sweep_case = next->sweep_case, sha, contender_path] {
                  return run_case(plugin, plan, sweep_case, sha, options, contender_path);
                },
                plugin_case ? std::max(1u, options.portfolio) : 1u};
  };
  callbacks.done = [&](std::uint64_t task, const std::string& bytes, int status) {
    const auto found = running.find(task);
    const std::string what = results::describe(found->second);
    const results::CaseKey key = std::move(found->second);
    running.erase(found);
    if (const auto user = plain_users.find(task); user != plain_users.end()) {
      plain->release(user->second);
      plain_users.erase(user);
    }
    if (sent_record(bytes)) {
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
      // The sweep's header goes before its first record; a run counts once its line is in.
      // A line written in part (the disk or the file-size limit full) is taken back, so the
      // file holds whole lines only.
      const off_t line_start = out_fd >= 0 ? lseek(out_fd, 0, SEEK_END) : 0;
      std::string header;
      if (options.header && !header_written && out_fd >= 0)
        header = results::header_line(*options.header) + "\n";
      if (out_fd >= 0 && !header.empty() && !write_all(out_fd, header.data(), header.size())) {
        const int fault = errno;
        if (line_start >= 0)
          (void)!ftruncate(out_fd, line_start);
        if (sweep.error.empty()) {
          sweep.fault = SweepFault::results_io;
          sweep.error = fmt::format("{}: cannot write: {}", options.out, std::strerror(fault));
        }
        return;
      }
      header_written = header_written || !header.empty();
      if (out_fd >= 0 && !write_all(out_fd, line.data(), line.size())) {
        const int fault = errno;
        if (line_start >= 0)
          (void)!ftruncate(out_fd, line_start);
        if (sweep.error.empty()) {
          sweep.fault = SweepFault::results_io;
          sweep.error = fmt::format("{}: cannot write: {}", options.out, std::strerror(fault));
        }
        return;
      }
      if (run->instance_sha256 && !key.instance_sha256.empty() &&
          *run->instance_sha256 != key.instance_sha256 && changed_files.insert(key.instance).second)
        sweep.notes.push_back(fmt::format(
            "{} changed during the sweep (SHA-256 {} when its first case came up, {} when {} "
            "read it): each run is recorded under the digest of what it read",
            key.instance, key.instance_sha256,
            run->instance_sha256->empty() ? "unreadable" : *run->instance_sha256, what));
      solved += run->solved() ? 1 : 0;
      sweep.runs.push_back(lightened(std::move(*run)));
      ++sweep.ran;
    } else if (!bytes.empty() && bytes[0] == 'E') {
      sweep.failures.push_back(fmt::format("{}: {}", what, bytes.substr(1)));
    } else {
      sweep.failures.push_back(
          fmt::format("{}: the runner ended with {} and no record", what, status_text(status)));
    }
  };
  callbacks.complete = sent_record;
  callbacks.tick = [&] { show_progress(false); };
  callbacks.go_on = [&] { return sweep.error.empty(); };
  show_progress(false);
  std::vector<int> keep_closed;
  if (out_fd >= 0)
    keep_closed.push_back(out_fd);
  // Contenders read generated instances from temporary files: what a killed sweep left goes
  // first, and what runners killed at a stop leave goes at the end.
  const bool writes_instances =
      !plan.difficulties.empty() &&
      std::any_of(plan.solvers.begin(), plan.solvers.end(),
                  [](const Solver& solver) { return !solver.is_plugin(); });
  if (writes_instances)
    remove_abandoned_instances();
  sweep.stopped_by = run_in_runners(options.jobs, callbacks, keep_closed);
  if (writes_instances)
    remove_abandoned_instances();
  show_progress(true);
  if (out_fd >= 0 && close(out_fd) != 0 && sweep.error.empty()) {
    sweep.fault = SweepFault::results_io;
    sweep.error = fmt::format("{}: cannot write: {}", options.out, std::strerror(errno));
  }
  return sweep;
}

} // namespace zun::host
