#include "sweep/check.hpp"

#include <exception>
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

template <class T> std::string text_of(const std::optional<T>& value) {
  return value ? fmt::format("{}", *value) : std::string("null");
}

std::string text_of(const std::optional<std::string>& value) {
  if (!value)
    return "null";
  // A solution can be long: its length and first bytes tell two apart well enough.
  if (value->size() > 40)
    return fmt::format("{}... ({} bytes)", value->substr(0, 32), value->size());
  return *value;
}

// One line per field the rerun does not reproduce.
std::vector<std::string> differences(const results::RunRecord& was, const results::RunRecord& now) {
  std::vector<std::string> lines;
  auto compare = [&lines](const char* field, const std::string& a, const std::string& b) {
    if (a != b)
      lines.push_back(fmt::format("{} was {}, now {}", field, a, b));
  };
  compare("outcome", was.outcome, now.outcome);
  compare("saves", text_of(was.saves), text_of(now.saves));
  compare("solution", text_of(was.solution), text_of(now.solution));
  compare("fuel_used", text_of(was.fuel_used), text_of(now.fuel_used));
  compare("signature", text_of(was.signature), text_of(now.signature));
  auto memory = [](const results::RunRecord& run, std::int64_t results::MemoryCounters::*counter) {
    return run.memory ? std::to_string((*run.memory).*counter) : std::string("null");
  };
  compare("memory.current", memory(was, &results::MemoryCounters::current),
          memory(now, &results::MemoryCounters::current));
  compare("memory.total", memory(was, &results::MemoryCounters::total),
          memory(now, &results::MemoryCounters::total));
  compare("memory.max", memory(was, &results::MemoryCounters::max),
          memory(now, &results::MemoryCounters::max));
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
  std::string ignored;
  const auto seed = parse_seed(checked.key.seed, ignored);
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
    rerun.options.run_seed =
        parse_seed(run.restarts ? run.restarts->seed : run.portfolio->seed, ignored);
    if (!rerun.options.run_seed)
      return std::nullopt;
  }
  rerun.options.plugin_sha256 = plugin_sha256;
  return rerun;
}

} // namespace

CheckResult check_results(const PluginLibrary& plugin, const std::vector<std::string>& files,
                          const CheckOptions& options) {
  CheckResult check;
  std::vector<Checked> runs;
  std::uint64_t contenders = 0, timed_out = 0, no_case = 0;
  for (const std::string& file : files) {
    const results::ReadEnd end = results::read_records_file(
        file, [&](results::RunRecord&& run, std::string_view, std::uint64_t number) {
          ++check.records;
          const auto key = results::case_key(run);
          if (!key)
            ++no_case;
          else if (run.solver != results::plugin_solver)
            ++contenders;
          else if (run.outcome == "timed_out")
            ++timed_out;
          else
            runs.push_back({fmt::format("{}:{}", file, number), std::move(run), *key});
        });
    if (!end.error.empty()) {
      check.fault = CheckFault::unreadable;
      check.error = end.error;
      return check;
    }
  }
  check.checkable = runs.size();
  for (const Checked& run : runs)
    if (run.record.plugin_sha256 && *run.record.plugin_sha256 != options.plugin_sha256) {
      check.fault = CheckFault::another_plugin;
      check.error = fmt::format(
          "{}: the run was made with the plug-in of SHA-256 {}, and this one's is {}; check with "
          "the plug-in that made the runs (--plugin)",
          run.origin, *run.record.plugin_sha256, options.plugin_sha256);
      return check;
    }
  if (contenders > 0)
    check.notes.push_back(fmt::format("{} runs of other solvers are not checked", contenders));
  if (timed_out > 0)
    check.notes.push_back(fmt::format(
        "{} timed-out runs are not checked (where a time limit falls is not deterministic)",
        timed_out));
  if (no_case > 0)
    check.notes.push_back(
        fmt::format("{} lines name no case (no 64-digit seed) and are not checked", no_case));

  // K of the n runs, evenly: run floor(i n / K) for i = 0..K-1.
  std::vector<std::size_t> chosen;
  const std::uint64_t n = runs.size();
  const std::uint64_t k = options.sample ? std::min(*options.sample, n) : n;
  for (std::uint64_t i = 0; i < k; ++i)
    chosen.push_back(static_cast<std::size_t>(static_cast<unsigned __int128>(i) * n / k));

  std::map<std::size_t, std::vector<std::string>> found; // mismatches by run, in file order
  auto mismatch = [&found](std::size_t run, std::string line) {
    found[run].push_back(std::move(line));
  };
  std::vector<std::size_t> handed;
  std::vector<Rerun> reruns;
  std::size_t next = 0;
  PoolCallbacks callbacks;
  callbacks.next = [&]() -> std::optional<Task> {
    while (next < chosen.size()) {
      const Checked& run = runs[chosen[next++]];
      std::optional<Rerun> rerun = rerun_of(run, options.plugin_sha256);
      if (!rerun) {
        mismatch(chosen[next - 1], fmt::format("{}: its seed cannot be read", run.origin));
        ++check.mismatched;
        continue;
      }
      if (!run.record.generated()) {
        std::string error;
        const auto sha = file_sha256(run.key.instance, error);
        if (sha != run.key.instance_sha256) {
          mismatch(chosen[next - 1],
                   fmt::format(
                       "{}: {}: the instance is not the file that was run ({})", run.origin,
                       results::describe(run.key),
                       sha ? fmt::format("SHA-256 {} then, {} now", run.key.instance_sha256, *sha)
                           : error));
          ++check.mismatched;
          continue;
        }
      }
      handed.push_back(chosen[next - 1]);
      reruns.push_back(std::move(*rerun));
      return Task{[&plugin, &reruns, index = reruns.size() - 1, sha = run.key.instance_sha256] {
        const Rerun& rerun = reruns[index];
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
    std::optional<results::RunRecord> again;
    if (sent_record(bytes))
      results::read_records(std::string_view(bytes).substr(1), "",
                            [&again](results::RunRecord&& record, std::string_view, std::uint64_t) {
                              again = std::move(record);
                            });
    if (!again) {
      mismatch(handed[task],
               fmt::format("{}: no rerun: {}", what,
                           !bytes.empty() && bytes[0] == 'E'
                               ? bytes.substr(1)
                               : fmt::format("the runner ended with {}", status_text(status))));
      ++check.mismatched;
      return;
    }
    const std::vector<std::string> lines = differences(run.record, *again);
    for (const std::string& line : lines)
      mismatch(handed[task], fmt::format("{}: {}", what, line));
    check.mismatched += lines.empty() ? 0 : 1;
  };
  callbacks.tick = [] {};
  callbacks.go_on = [] { return true; };
  callbacks.complete = sent_record;
  run_in_runners(options.jobs, callbacks, {});
  for (auto& [run, lines] : found)
    for (std::string& line : lines)
      check.mismatches.push_back(std::move(line));
  return check;
}

} // namespace zun::host
