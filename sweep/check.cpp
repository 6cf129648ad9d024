#include "sweep/check.hpp"

#include <exception>
#include <functional>
#include <map>
#include <new>

#include <fmt/format.h>

#include "io/seed_text.hpp"
#include "io/sha256.hpp"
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

// Reads the files' runs that can be checked, one per case (the first, as zun collect keeps), in
// file order, handing each (and its number among them) to take; counts and notes the rest.
// check.fault is set when a file cannot be read. Only the runs take keeps are held, and a digest
// of every case, so a sample of a file of millions of runs holds the sample.
void checkable_runs(const std::vector<std::string>& files, CheckResult& check,
                    const std::function<void(std::uint64_t, Checked&&)>& take) {
  results::FirstOfCase first;
  std::uint64_t contenders = 0, unrepeatable = 0, no_case = 0, checkable = 0;
  check.records = 0;
  check.notes.clear();
  for (const std::string& file : files) {
    const results::ReadEnd end = results::read_records_file(
        file, [&](results::RunRecord&& run, std::string_view, std::uint64_t number) {
          ++check.records;
          if (!first.keep(run))
            return; // a repeat of a case: counted there
          const auto key = results::case_key(run);
          if (!key)
            ++no_case;
          else if (run.solver != results::plugin_solver)
            ++contenders;
          else if (run.outcome == results::Outcome::timed_out ||
                   run.outcome == results::Outcome::interrupted)
            ++unrepeatable;
          else
            take(checkable++, {fmt::format("{}:{}", file, number), std::move(run), *key});
        });
    if (!end.error.empty()) {
      check.fault = CheckFault::unreadable;
      check.error = end.error;
      return;
    }
  }
  check.checkable = checkable;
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
}

// The first run made with another plug-in than the one checking, as an error.
std::string other_plugin(const Checked& run, const std::string& plugin_sha256) {
  if (run.record.plugin_sha256 && *run.record.plugin_sha256 != plugin_sha256)
    return fmt::format(
        "{}: the run was made with the plug-in of SHA-256 {}, and this one's is {}; check with "
        "the plug-in that made the runs (--plugin)",
        run.origin, *run.record.plugin_sha256, plugin_sha256);
  return "";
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

// The record a runner sent back ("R" and a line), or why there is none.
std::optional<results::RunRecord> rerun_record(const std::string& bytes, int status,
                                               std::string& why) {
  std::optional<results::RunRecord> again;
  if (sent_record(bytes))
    results::read_records(std::string_view(bytes).substr(1), "",
                          [&again](results::RunRecord&& record, std::string_view, std::uint64_t) {
                            again = std::move(record);
                          });
  if (!again)
    why = !bytes.empty() && bytes[0] == 'E'
              ? bytes.substr(1)
              : fmt::format("the runner ended with {}", status_text(status));
  return again;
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
          return "R" +
                 results::record_line(
                     run_case_record(&plugin, rerun.plan, rerun.sweep_case, sha, rerun.options)) +
                 "\n";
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
    std::string why;
    const std::optional<results::RunRecord> again = rerun_record(bytes, status, why);
    if (!again) {
      mismatch(handed[task], {fmt::format("{}: no rerun: {}", what, why)});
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
  // plug-in), the second keeps only the sample chosen among them.
  std::string error;
  checkable_runs(files, check, [&](std::uint64_t, Checked&& run) {
    if (error.empty())
      error = other_plugin(run, options.plugin_sha256);
  });
  if (check.fault != CheckFault::none)
    return check;
  if (!error.empty()) {
    check.fault = CheckFault::another_plugin;
    check.error = std::move(error);
    return check;
  }
  const std::uint64_t checkable = check.checkable;
  const std::vector<std::size_t> chosen = sample_evenly(checkable, options.sample);
  std::vector<Checked> runs;
  std::size_t next = 0;
  checkable_runs(files, check, [&](std::uint64_t index, Checked&& run) {
    if (next < chosen.size() && chosen[next] == index) {
      runs.push_back(std::move(run));
      ++next;
    }
  });
  if (check.fault != CheckFault::none)
    return check;
  // The files are read again, and a shard still written may have grown: the sample stays the
  // one chosen from the first reading.
  check.checkable = checkable;
  std::vector<std::size_t> all(runs.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    all[i] = i;
  rerun_and_compare(plugin, runs, all, options, check);
  return check;
}

} // namespace zun::host
