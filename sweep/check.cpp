#include "sweep/check.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <new>

#include <fmt/format.h>

#include "io/seed_text.hpp"
#include "io/sha256.hpp"
#include "sweep/results_files.hpp"
#include "sweep/results_sqlite.hpp"
#include "sweep/runner_pool.hpp"
#include "sweep/sweep.hpp"

namespace zun::host {

namespace {

struct Checked {
  std::string origin; // FILE:LINE
  results::RunRecord record;
  results::CaseKey key;
};

// One line per reproducible field (record_fields.hpp) the rerun does not give again.
std::vector<std::string> differences(const results::RunRecord& was, const results::RunRecord& now) {
  std::vector<std::string> lines;
  for (const results::FieldDifference& difference : results::reproducible_differences(was, now))
    lines.push_back(
        fmt::format("{} was {}, now {}", difference.field, difference.was, difference.now));
  return lines;
}

// The one-case plan and the settings that run a record's case again.
struct Rerun {
  SweepPlan plan;
  SweepCase sweep_case;
  SweepOptions options;
};

std::optional<Rerun> rerun_of(const Checked& checked, const std::string& plugin_sha256) {
  const results::RunRecord& run = checked.record;
  const Result<satisfiability::Seed> seed = parse_seed(checked.key.seed);
  if (!seed)
    return std::nullopt;
  Rerun rerun;
  rerun.sweep_case.seed = *seed;
  for (int i = 7; i >= 0; --i)
    rerun.sweep_case.decimal_seed = (rerun.sweep_case.decimal_seed << 8) | (*seed)[i];
  if (run.generated()) {
    rerun.plan.difficulties = {{run.num_variables, run.clauses_per_thousand_variables}};
    rerun.sweep_case.difficulty = rerun.plan.difficulties[0];
  } else {
    rerun.plan.files = {{checked.key.instance, run.family.value_or(".")}};
  }
  if (run.fuel_budget)
    rerun.options.run.fuel = *run.fuel_budget;
  rerun.options.run.hyperparameters = run.hyperparameters;
  rerun.options.run.timeout_seconds = run.timeout;
  // A portfolio's record is one worker's run, and a sequence's its last run: its seed alone
  // repeats it.
  if (run.portfolio || run.restarts) {
    const Result<satisfiability::Seed> run_seed =
        parse_seed(run.restarts ? run.restarts->seed : run.portfolio->seed);
    if (!run_seed)
      return std::nullopt;
    rerun.options.run_seed = *run_seed;
  }
  rerun.options.plugin_sha256 = plugin_sha256;
  return rerun;
}

// What a record is to the check: a record is counted under one of these and only a run of the
// plug-in on a case whose end is deterministic can be checked.
enum class Kind : std::uint8_t { no_case, contender, unrepeatable, checkable };

Kind kind_of(const results::RunRecord& run) {
  if (!results::case_key(run))
    return Kind::no_case;
  if (run.solver != results::plugin_solver)
    return Kind::contender;
  if (run.outcome == results::Outcome::timed_out || run.outcome == results::Outcome::interrupted)
    return Kind::unrepeatable;
  return Kind::checkable;
}

// What the first reading keeps of a record: its case's digest, its kind, and for a run made with
// another plug-in, its line and that plug-in's SHA-256.
struct Seen {
  std::optional<results::Digest128> digest;
  Kind kind = Kind::no_case;
  std::uint64_t line = 0;
  std::string other_plugin; // empty: this plug-in's, or none recorded
};

// Reads a file of either form, up to `up_to` bytes, handing each record as seen.
results::ReadEnd scan_file(const std::string& file, std::uint64_t up_to,
                           const std::string& plugin_sha256,
                           const std::function<void(Seen&&)>& sink) {
  return results::read_results_file(
      file,
      [&](results::RunRecord&& run, std::string_view, std::uint64_t number) {
        Seen seen{results::FirstOfCase::case_digest(run), kind_of(run), number, {}};
        if (run.plugin_sha256 && *run.plugin_sha256 != plugin_sha256)
          seen.other_plugin = std::move(*run.plugin_sha256);
        sink(std::move(seen));
      },
      up_to);
}

// A file as the first reading found it: the bytes read, the runs of it that can be checked (one
// per case) and which of its records were repeats of a case before them.
struct FileCount {
  std::uint64_t bytes = 0;
  std::uint64_t checkable = 0;
  std::vector<std::uint64_t> repeats; // record numbers in the file, from 0, ascending
};

// The origin of a run in the messages: a file's line, or a database's row.
std::string origin_of(const std::string& file, std::uint64_t number) {
  return fmt::format("{}{}{}", file, results::is_sqlite_path(file) ? " row " : ":", number);
}

// The first reading: every record counted, the repeats of a case dropped in the files' order (a
// case in several files is the first file's) and the runs that can be checked counted per file.
// Files are read jobs at a time, each on a thread, and taken in their order; one alone is taken
// as it is read, so a file of 10^7 runs holds a digest a case. The first run made with another
// plug-in is check.error.
std::vector<FileCount> count_checkable(const std::vector<std::string>& files,
                                       const CheckOptions& options, CheckResult& check) {
  results::FirstOfCase first;
  std::uint64_t contenders = 0, unrepeatable = 0, no_case = 0;
  std::vector<FileCount> counts(files.size());
  std::uint64_t record = 0; // of the file being taken
  std::size_t file = 0;
  const auto take = [&](Seen&& seen) {
    ++check.records;
    const std::uint64_t number = record++;
    if (!first.keep_case(seen.digest)) {
      counts[file].repeats.push_back(number);
      return;
    }
    switch (seen.kind) {
    case Kind::no_case:
      ++no_case;
      break;
    case Kind::contender:
      ++contenders;
      break;
    case Kind::unrepeatable:
      ++unrepeatable;
      break;
    case Kind::checkable:
      ++counts[file].checkable;
      if (!seen.other_plugin.empty() && check.error.empty())
        check.error = fmt::format(
            "{}: the run was made with the plug-in of SHA-256 {}, and this one's is {}; check with "
            "the plug-in that made the runs (--plugin)",
            origin_of(files[file], seen.line), seen.other_plugin, options.plugin_sha256);
      break;
    }
  };
  const auto file_read = [&](const results::ReadEnd& end) {
    if (!end.error.empty()) {
      check.fault = CheckFault::unreadable;
      check.error = end.error;
      return false;
    }
    counts[file].bytes =
        results::is_sqlite_path(files[file]) ? results::whole_file : end.valid_bytes;
    ++file, record = 0;
    return true;
  };
  const std::size_t window = std::max(1u, options.jobs);
  for (std::size_t start = 0; start < files.size(); start += window) {
    const std::size_t stop = std::min(files.size(), start + window);
    if (stop - start == 1) {
      if (!file_read(scan_file(files[start], results::whole_file, options.plugin_sha256, take)))
        return counts;
      continue;
    }
    std::vector<std::future<std::pair<std::vector<Seen>, results::ReadEnd>>> reading;
    for (std::size_t f = start; f < stop; ++f)
      reading.push_back(std::async(std::launch::async, [&files, &options, f] {
        std::vector<Seen> seen;
        results::ReadEnd end = scan_file(files[f], results::whole_file, options.plugin_sha256,
                                         [&seen](Seen&& one) { seen.push_back(std::move(one)); });
        return std::pair(std::move(seen), std::move(end));
      }));
    for (auto& future : reading) {
      auto [seen, end] = future.get();
      if (!end.error.empty()) {
        file_read(end);
        return counts;
      }
      for (Seen& one : seen)
        take(std::move(one));
      file_read(end);
    }
  }
  for (const FileCount& count : counts)
    check.checkable += count.checkable;
  if (first.dropped() > 0)
    check.notes.push_back(fmt::format(
        "{} repeated runs of a case dropped (the first of each case is checked)", first.dropped()));
  if (contenders > 0)
    check.notes.push_back(fmt::format("{} runs of other solvers are not checked", contenders));
  if (unrepeatable > 0)
    check.notes.push_back(fmt::format("{} timed-out or interrupted runs are not checked (where a "
                                      "time limit or a signal falls is not deterministic)",
                                      unrepeatable));
  if (no_case > 0)
    check.notes.push_back(
        fmt::format("{} lines name no case (no 64-digit seed) and are not checked", no_case));
  return counts;
}

// The second reading, of one file alone: its checkable runs numbered from `first` on (the files
// before it hold that many), the repeats the first reading found skipped, and those of the chosen
// numbers kept, in order.
std::vector<Checked> sample_file(const std::string& file, const FileCount& count,
                                 std::uint64_t first, const std::vector<std::size_t>& chosen,
                                 std::string& error) {
  std::vector<Checked> kept;
  std::size_t next =
      std::size_t(std::lower_bound(chosen.begin(), chosen.end(), first) - chosen.begin());
  std::uint64_t record = 0, checkable = first;
  std::size_t repeat = 0;
  const results::ReadEnd end = results::read_results_file(
      file,
      [&](results::RunRecord&& run, std::string_view, std::uint64_t number) {
        const std::uint64_t at = record++;
        if (repeat < count.repeats.size() && count.repeats[repeat] == at) {
          ++repeat;
          return;
        }
        if (kind_of(run) != Kind::checkable)
          return;
        if (next < chosen.size() && chosen[next] == checkable) {
          ++next;
          const results::CaseKey key = *results::case_key(run);
          kept.push_back({origin_of(file, number), std::move(run), key});
        }
        ++checkable;
      },
      count.bytes);
  error = end.error;
  return kept;
}

// K of the n runs, evenly: run floor(i n / K) for i = 0..K-1.
std::vector<std::size_t> sample_evenly(std::uint64_t n, std::optional<std::uint64_t> sample) {
  std::vector<std::size_t> chosen;
  const std::uint64_t k = sample ? std::min(*sample, n) : n;
  for (std::uint64_t i = 0; i < k; ++i)
    chosen.push_back(static_cast<std::size_t>(static_cast<unsigned __int128>(i) * n / k));
  return chosen;
}

// Why a file run cannot be run again as recorded: its instance is no longer the file it ran.
std::optional<std::string> instance_changed(const Checked& run) {
  if (run.record.generated())
    return std::nullopt;
  const Result<std::string> sha = file_sha256(run.key.instance);
  if (sha && *sha == run.key.instance_sha256)
    return std::nullopt;
  return fmt::format("{}: {}: the instance is not the file that was run ({})", run.origin,
                     results::describe(run.key),
                     sha ? fmt::format("SHA-256 {} then, {} now", run.key.instance_sha256, *sha)
                         : sha.failure().message);
}

// The record a runner sent back ("R" and a line), or a failure saying why there is none.
Result<results::RunRecord> rerun_record(const std::string& bytes, int status) {
  std::optional<results::RunRecord> again;
  if (sent_record(bytes))
    results::read_records(std::string_view(bytes).substr(1), "",
                          [&again](results::RunRecord&& record, std::string_view, std::uint64_t) {
                            again = std::move(record);
                          });
  if (again)
    return *std::move(again);
  if (!bytes.empty() && bytes[0] == 'E')
    return Failure{exit_system, bytes.substr(1)};
  return failure(exit_system, "the runner ended with {}", status_text(status));
}

// Runs the chosen runs again in runners and compares each with its record.
void rerun_and_compare(const PluginLibrary& plugin, const std::vector<Checked>& runs,
                       const std::vector<std::size_t>& chosen, const CheckOptions& options,
                       CheckResult& check) {
  std::map<std::size_t, std::vector<std::string>> found; // mismatches by run, in file order
  auto mismatch = [&found, &check](std::size_t run, std::vector<std::string> lines) {
    check.mismatched += lines.empty() ? 0 : 1;
    for (std::string& line : lines)
      found[run].push_back(std::move(line));
  };
  std::vector<std::size_t> handed;
  std::vector<Rerun> reruns;
  std::size_t next = 0;
  PoolCallbacks callbacks;
  callbacks.next = [&]() -> std::optional<Task> {
    while (next < chosen.size()) {
      const std::size_t index = chosen[next++];
      const Checked& run = runs[index];
      std::optional<Rerun> rerun = rerun_of(run, options.plugin_sha256);
      if (!rerun) {
        mismatch(index, {fmt::format("{}: its seed cannot be read", run.origin)});
        continue;
      }
      if (const auto changed = instance_changed(run)) {
        mismatch(index, {*changed});
        continue;
      }
      handed.push_back(index);
      reruns.push_back(std::move(*rerun));
      return Task{[&plugin, &reruns, at = reruns.size() - 1, sha = run.key.instance_sha256] {
        const Rerun& rerun = reruns[at];
        try {
          const Result<results::RunRecord> record =
              run_case_record(&plugin, rerun.plan, rerun.sweep_case, sha, rerun.options);
          return record ? "R" + results::record_line(*record) + "\n"
                        : "E" + record.failure().message;
        } catch (const std::bad_alloc&) {
          return std::string("Enot enough memory to run the case again");
        } catch (const std::exception& fault) {
          return std::string("E") + fault.what();
        }
      }};
    }
    return std::nullopt;
  };
  callbacks.done = [&](std::uint64_t task, const std::string& bytes, int status) {
    const Checked& run = runs[handed[task]];
    const std::string what = fmt::format("{}: {}", run.origin, results::describe(run.key));
    ++check.checked;
    const Result<results::RunRecord> again = rerun_record(bytes, status);
    if (!again) {
      mismatch(handed[task], {fmt::format("{}: no rerun: {}", what, again.failure().message)});
      return;
    }
    std::vector<std::string> lines = differences(run.record, *again);
    for (std::string& line : lines)
      line = fmt::format("{}: {}", what, line);
    mismatch(handed[task], std::move(lines));
  };
  callbacks.tick = [] {};
  callbacks.go_on = [] { return true; };
  callbacks.complete = sent_record;
  run_in_runners(options.jobs, callbacks, {});
  for (auto& [run, lines] : found)
    for (std::string& line : lines)
      check.mismatches.push_back(std::move(line));
}

} // namespace

CheckResult check_results(const PluginLibrary& plugin, const std::vector<std::string>& files,
                          const CheckOptions& options) {
  CheckResult check;
  // Two readings: the first counts the runs that can be checked (and finds one made with another
  // plug-in), the second, of the bytes the first read, keeps only the sample chosen among them.
  const std::vector<FileCount> counts = count_checkable(files, options, check);
  if (check.fault != CheckFault::none)
    return check;
  if (!check.error.empty()) {
    check.fault = CheckFault::another_plugin;
    return check;
  }
  const std::vector<std::size_t> chosen = sample_evenly(check.checkable, options.sample);
  std::vector<Checked> runs;
  const std::size_t window = std::max(1u, options.jobs);
  std::uint64_t first = 0;
  for (std::size_t start = 0; start < files.size(); start += window) {
    const std::size_t stop = std::min(files.size(), start + window);
    std::vector<std::future<std::vector<Checked>>> reading;
    std::vector<std::string> errors(stop - start);
    for (std::size_t f = start; f < stop; ++f) {
      reading.push_back(std::async(std::launch::async, sample_file, std::cref(files[f]),
                                   std::cref(counts[f]), first, std::cref(chosen),
                                   std::ref(errors[f - start])));
      first += counts[f].checkable;
    }
    for (std::size_t f = start; f < stop; ++f) {
      std::vector<Checked> kept = reading[f - start].get();
      if (!errors[f - start].empty() && check.error.empty()) {
        check.fault = CheckFault::unreadable;
        check.error = errors[f - start];
      }
      for (Checked& run : kept)
        runs.push_back(std::move(run));
    }
    if (check.fault != CheckFault::none)
      return check;
  }
  if (runs.size() != chosen.size()) {
    check.fault = CheckFault::unreadable;
    check.error = "the results files changed while they were read twice: check them again";
    return check;
  }
  std::vector<std::size_t> all(runs.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    all[i] = i;
  rerun_and_compare(plugin, runs, all, options, check);
  return check;
}

} // namespace zun::host
