#include "sweep/check.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "io/seed_text.hpp"
#include "io/sha256.hpp"
#include "sweep/case_repeats.hpp"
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

// A file as the readings find it: the bytes the first read (the later ones read as many), the
// number of its first record among all the files', its records, and its runs that can be checked.
struct FileCount {
  std::uint64_t bytes = 0;
  std::uint64_t first_record = 0;
  std::uint64_t records = 0;
  std::uint64_t checkable = 0;
  // Its first runs that can be checked made with another plug-in (record number, error), up to
  // max_other_plugins; more says there were others after them.
  std::vector<std::pair<std::uint64_t, std::string>> other_plugins;
  bool more_other_plugins = false;
};

// Enough to find the first run made with another plug-in that is no repeat without reading the
// file again, unless its first runs of that plug-in were all repeats of cases before them.
constexpr std::size_t max_other_plugins = 16;

// Each record's kind, two bits a record.
class Kinds {
public:
  void add(Kind kind) {
    if (size_ % 4 == 0)
      bytes_.push_back(0);
    bytes_.back() |= static_cast<std::uint8_t>(static_cast<unsigned>(kind) << (size_ % 4 * 2));
    ++size_;
  }
  Kind operator[](std::uint64_t record) const {
    return static_cast<Kind>(bytes_[record / 4] >> (record % 4 * 2) & 3);
  }

private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t size_ = 0;
};

// The origin of a run in the messages: a file's line, or a database's row.
std::string origin_of(const std::string& file, std::uint64_t number) {
  return fmt::format("{}{}{}", file, results::is_sqlite_path(file) ? " row " : ":", number);
}

// Why a run made with another plug-in cannot be checked with this one.
std::string other_plugin_error(const std::string& file, const Seen& run,
                               const std::string& plugin_sha256) {
  return fmt::format("{}: the run was made with the plug-in of SHA-256 {}, and this one's is {}; "
                     "check with the plug-in that made the runs (--plugin)",
                     origin_of(file, run.line), run.other_plugin, plugin_sha256);
}

// Reads the files jobs at a time, each on a thread, handing the results of each to take in the
// files' order; false when take does. One file alone is read on this thread, straight into take.
template <class Read, class Take>
bool files_in_order(std::size_t files, unsigned jobs, const Read& read, const Take& take) {
  const std::size_t window = std::max(1u, jobs);
  for (std::size_t start = 0; start < files; start += window) {
    const std::size_t stop = std::min(files, start + window);
    if (stop - start == 1) {
      if (!take(start, read(start)))
        return false;
      continue;
    }
    std::vector<std::future<decltype(read(start))>> reading;
    for (std::size_t f = start; f < stop; ++f)
      reading.push_back(std::async(std::launch::async, read, f));
    bool going = true;
    for (std::size_t f = start; f < stop; ++f) {
      auto result = reading[f - start].get(); // every thread is waited for
      going = going && take(f, std::move(result));
    }
    if (!going)
      return false;
  }
  return true;
}

// The first reading: each record's case, in the files' order, to the repeats (a case in several
// files is the first file's run), its kind to kinds, and each file's bytes, records and first
// runs of another plug-in. Nothing, with check.fault set, when a file or a temporary file cannot
// be read.
std::unique_ptr<results::CaseRepeats> find_repeats(const std::vector<std::string>& files,
                                                   const CheckOptions& options,
                                                   std::vector<FileCount>& counts, Kinds& kinds,
                                                   CheckResult& check) {
  std::uint64_t bytes = 0;
  for (const std::string& file : files) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(file, unknown);
    bytes += unknown ? 0 : size;
  }
  auto repeats = std::make_unique<results::CaseRepeats>(bytes);
  counts.assign(files.size(), {});
  std::size_t taking = 0; // the file whose records take takes
  const auto take = [&](Seen&& seen) {
    FileCount& count = counts[taking];
    if (seen.kind == Kind::checkable && !seen.other_plugin.empty()) {
      if (count.other_plugins.size() < max_other_plugins)
        count.other_plugins.emplace_back(
            repeats->records(), other_plugin_error(files[taking], seen, options.plugin_sha256));
      else
        count.more_other_plugins = true;
    }
    kinds.add(seen.kind);
    repeats->add(seen.digest);
  };
  using FileSeen = std::pair<std::vector<Seen>, results::ReadEnd>;
  const bool alone = files.size() == 1; // read straight into take: no list of its records
  const bool read = files_in_order(
      files.size(), alone ? 1 : options.jobs,
      [&](std::size_t f) {
        FileSeen seen;
        seen.second =
            scan_file(files[f], results::whole_file, options.plugin_sha256, [&](Seen&& one) {
              if (alone)
                take(std::move(one));
              else
                seen.first.push_back(std::move(one));
            });
        return seen;
      },
      [&](std::size_t f, FileSeen&& seen) {
        taking = f;
        counts[f].first_record = f == 0 ? 0 : counts[f - 1].first_record + counts[f - 1].records;
        for (Seen& one : seen.first)
          take(std::move(one));
        const results::ReadEnd& end = seen.second;
        if (!end.error.empty()) {
          check.fault = CheckFault::unreadable;
          check.error = end.error;
          return false;
        }
        counts[f].bytes = results::is_sqlite_path(files[f]) ? results::whole_file : end.valid_bytes;
        counts[f].records = repeats->records() - counts[f].first_record;
        return true;
      });
  if (!read)
    return nullptr;
  if (Result<void> finished = repeats->finish(); !finished) {
    check.fault = CheckFault::unreadable;
    check.error = std::move(finished).failure().message;
    return nullptr;
  }
  return repeats;
}

// A file read again for its runs by kind, the repeats left out, and its first run that can be
// checked made with another plug-in, as an error.
struct FileKinds {
  std::uint64_t records = 0, contenders = 0, unrepeatable = 0, no_case = 0, checkable = 0;
  std::string other_plugin;
  results::ReadEnd end;

  void count(Kind kind) {
    ++(kind == Kind::no_case        ? no_case
       : kind == Kind::contender    ? contenders
       : kind == Kind::unrepeatable ? unrepeatable
                                    : checkable);
  }
};

FileKinds kinds_in(const std::string& file, const FileCount& count,
                   const results::CaseRepeats& repeats, const std::string& plugin_sha256) {
  FileKinds kinds;
  kinds.end = scan_file(file, count.bytes, plugin_sha256, [&](Seen&& seen) {
    if (repeats.repeat(count.first_record + kinds.records++))
      return;
    kinds.count(seen.kind);
    if (seen.kind == Kind::checkable && !seen.other_plugin.empty() && kinds.other_plugin.empty())
      kinds.other_plugin = other_plugin_error(file, seen, plugin_sha256);
  });
  return kinds;
}

// The files changed between two readings: the later one did not find what the first did.
constexpr const char* changed_between_readings =
    "changed while it was checked (a later reading found other records than the first): check "
    "it again";

// The runs that can be checked counted per file from the kinds, the others counted in notes;
// the first run made with another plug-in that is no repeat is check.error (a file is read again
// only when its first such runs were all repeats and it holds more).
bool count_checkable(const std::vector<std::string>& files, const CheckOptions& options,
                     const results::CaseRepeats& repeats, const Kinds& kinds,
                     std::vector<FileCount>& counts, CheckResult& check) {
  FileKinds all;
  for (std::size_t f = 0; f < files.size(); ++f) {
    FileCount& count = counts[f];
    const std::uint64_t checkable_before = all.checkable;
    for (std::uint64_t r = count.first_record; r < count.first_record + count.records; ++r) {
      if (repeats.repeat(r))
        continue;
      all.count(kinds[r]);
    }
    count.checkable = all.checkable - checkable_before;
    all.records += count.records;
    if (!all.other_plugin.empty())
      continue;
    for (const auto& [record, error] : count.other_plugins)
      if (!repeats.repeat(record)) {
        all.other_plugin = error;
        break;
      }
    if (all.other_plugin.empty() && count.more_other_plugins) {
      FileKinds again = kinds_in(files[f], count, repeats, options.plugin_sha256);
      if (again.end.error.empty() && again.records != count.records)
        again.end.error = fmt::format("{} {}", files[f], changed_between_readings);
      if (!again.end.error.empty()) {
        check.fault = CheckFault::unreadable;
        check.error = again.end.error;
        return false;
      }
      all.other_plugin = std::move(again.other_plugin);
    }
  }
  check.records = all.records;
  check.checkable = all.checkable;
  check.error = all.other_plugin;
  if (repeats.repeats() > 0)
    check.notes.push_back(
        fmt::format("{} repeated runs of a case dropped (the first of each case is checked)",
                    repeats.repeats()));
  if (all.contenders > 0)
    check.notes.push_back(fmt::format("{} runs of other solvers are not checked", all.contenders));
  if (all.unrepeatable > 0)
    check.notes.push_back(fmt::format("{} timed-out or interrupted runs are not checked (where a "
                                      "time limit or a signal falls is not deterministic)",
                                      all.unrepeatable));
  if (all.no_case > 0)
    check.notes.push_back(
        fmt::format("{} lines name no case (no 64-digit seed) and are not checked", all.no_case));
  return true;
}

// The second reading, of one file alone: its checkable runs numbered from `first` on (the files
// before it hold that many), the repeats skipped, and those of the chosen numbers kept, in order;
// or a failure (bad input) when it cannot be read, or holds other records than the first reading.
Result<std::vector<Checked>> sample_file(const std::string& file, const FileCount& count,
                                         const results::CaseRepeats& repeats, std::uint64_t first,
                                         const std::vector<std::size_t>& chosen) {
  std::vector<Checked> kept;
  std::size_t next =
      std::size_t(std::lower_bound(chosen.begin(), chosen.end(), first) - chosen.begin());
  std::uint64_t record = 0, checkable = first;
  const results::ReadEnd end = results::read_results_file(
      file,
      [&](results::RunRecord&& run, std::string_view, std::uint64_t number) {
        if (repeats.repeat(count.first_record + record++) || kind_of(run) != Kind::checkable)
          return;
        if (next < chosen.size() && chosen[next] == checkable) {
          ++next;
          const results::CaseKey key = *results::case_key(run);
          kept.push_back({origin_of(file, number), std::move(run), key});
        }
        ++checkable;
      },
      count.bytes);
  if (!end.error.empty())
    return Failure{exit_bad_input, end.error};
  if (record != count.records)
    return failure(exit_bad_input, "{} {}", file, changed_between_readings);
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
  // Two readings: the first finds the repeats of a case and each record's kind (and the runs made
  // with another plug-in), from which the runs that can be checked are counted; the second, of
  // the bytes the first read, keeps only the sample chosen among them.
  std::vector<FileCount> counts;
  Kinds kinds;
  const std::unique_ptr<results::CaseRepeats> repeats =
      find_repeats(files, options, counts, kinds, check);
  if (!repeats || !count_checkable(files, options, *repeats, kinds, counts, check))
    return check;
  if (!check.error.empty()) {
    check.fault = CheckFault::another_plugin;
    return check;
  }
  const std::vector<std::size_t> chosen = sample_evenly(check.checkable, options.sample);
  std::vector<Checked> runs;
  std::vector<std::uint64_t> firsts(files.size(), 0); // each file's first checkable run's number
  for (std::size_t f = 1; f < files.size(); ++f)
    firsts[f] = firsts[f - 1] + counts[f - 1].checkable;
  files_in_order(
      files.size(), options.jobs,
      [&](std::size_t f) { return sample_file(files[f], counts[f], *repeats, firsts[f], chosen); },
      [&](std::size_t, Result<std::vector<Checked>>&& kept) {
        if (!kept) {
          check.fault = CheckFault::unreadable;
          check.error = std::move(kept).failure().message;
          return false;
        }
        for (Checked& run : *kept)
          runs.push_back(std::move(run));
        return true;
      });
  if (check.fault != CheckFault::none)
    return check;
  std::vector<std::size_t> all(runs.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    all[i] = i;
  rerun_and_compare(plugin, runs, all, options, check);
  return check;
}

} // namespace zun::host
