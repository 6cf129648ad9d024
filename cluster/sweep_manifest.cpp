/*
 * Turns a sweep's plan into one line of JSON and back, and works out from collected runs which
 * shards still miss cases. Reading keeps the first problem found and reports it with the path.
 * ProgressTally counts runs per shard as they are added; progress then compares those counts with
 * the cases each shard should have, less the skipped ones, and maps short shards to array tasks.
 * The plan's case numbering links both sides: a run counts for the shard given by its number mod
 * tasks.
 */
#include "cluster/sweep_manifest.hpp"

#include "cluster/batch_script.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zun::cluster {

namespace {

using nlohmann::json;

// An unsigned count of the object, at most limit.
Result<std::uint64_t> read_count(const json& object, const char* name, std::uint64_t limit) {
  const auto field = object.find(name);
  // The parser stores an integer as unsigned only when it has no minus sign and fits 64 bits, so
  // -1 and 1.0 are refused here.
  if (field == object.end() || !field->is_number_unsigned() || field->get<std::uint64_t>() > limit)
    return failure(exit_bad_input, "\"{}\" is not a count from 0 to {}", name, limit);
  return field->get<std::uint64_t>();
}

} // namespace

std::string manifest_text(const SweepManifest& manifest) {
  json difficulties = json::array();
  for (const satisfiability::Difficulty& difficulty : manifest.plan.difficulties)
    difficulties.push_back({difficulty.num_variables, difficulty.clauses_per_thousand_variables});
  json files = json::array();
  for (const host::InstanceFile& file : manifest.plan.files)
    files.push_back({file.path, file.family});
  json solvers = json::array();
  for (const host::Solver& solver : manifest.plan.solvers)
    solvers.push_back({solver.name, solver.command});
  // Each inner pair starts with a string, so nlohmann builds an object from the list. Its default
  // object type sorts the keys, so the text does not depend on the order here.
  json text = {{"first_seed", manifest.plan.first_seed},
               {"last_seed", manifest.plan.last_seed},
               {"difficulties", difficulties},
               {"files", files},
               {"solvers", solvers},
               {"tasks", manifest.tasks}};
  // Written only when it says something, so that the manifest of one shard per task is as it was.
  if (manifest.array_tasks != 0 && manifest.array_tasks != manifest.tasks)
    text["array_tasks"] = manifest.array_tasks;
  return text.dump() + "\n";
}

Result<std::optional<SweepManifest>> read_manifest(const std::string& path) {
  std::error_code missing;
  if (!std::filesystem::exists(path, missing))
    return std::optional<SweepManifest>();
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (in)
    text << in.rdbuf();
  if (!in || in.bad())
    return failure(exit_bad_input, "{}: cannot be read", path);
  // With exceptions off, a syntax error or an empty text yields a discarded value, which is tested
  // below.
  const json object = json::parse(text.str(), nullptr, false);
  SweepManifest manifest;
  std::uint64_t tasks = 0;
  std::uint64_t array_tasks = 0;
  std::string problem;
  // The count of name into value, or its failure into problem.
  const auto count = [&](const char* name, std::uint64_t limit, std::uint64_t& value) {
    Result<std::uint64_t> read = read_count(object, name, limit);
    if (read)
      value = *read;
    else
      problem = std::move(read).failure().message;
    // Returning false ends the && chains below at the first bad count, so its message is not
    // overwritten.
    return read.has_value();
  };
  if (object.is_discarded() || !object.is_object()) {
    problem = "not a JSON object";
  } else if (count("first_seed", UINT64_MAX, manifest.plan.first_seed) &&
             count("last_seed", UINT64_MAX, manifest.plan.last_seed) &&
             count("tasks", max_tasks, tasks)) {
    const auto difficulties = object.find("difficulties");
    if (manifest.plan.last_seed < manifest.plan.first_seed)
      problem = "\"last_seed\" is below \"first_seed\"";
    else if (tasks == 0)
      problem = "\"tasks\" is 0";
    else if (difficulties == object.end() || !difficulties->is_array())
      problem = "\"difficulties\" is not a list";
    // Testing problem first keeps difficulties from being dereferenced when the field is absent.
    for (std::size_t i = 0; problem.empty() && i < difficulties->size(); ++i) {
      const json& pair = (*difficulties)[i];
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() ||
          !pair[1].is_number_unsigned() || pair[1].get<std::uint64_t>() > UINT32_MAX) {
        problem = fmt::format("difficulty {} is not [variables, clauses per thousand]", i + 1);
        break;
      }
      manifest.plan.difficulties.push_back(
          {pair[0].get<std::uint64_t>(), pair[1].get<std::uint32_t>()});
    }
    // A sweep with several shards per array task names its tasks.
    if (problem.empty() && object.contains("array_tasks") &&
        count("array_tasks", tasks, array_tasks) && array_tasks == 0)
      problem = "\"array_tasks\" is 0";
    // Files and solvers came later: a manifest without them is one of generated instances run
    // by the plug-in.
    if (const auto files = object.find("files"); problem.empty() && files != object.end()) {
      for (std::size_t i = 0; problem.empty() && i < files->size(); ++i) {
        const json& pair = (*files)[i];
        if (!files->is_array() || !pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
            !pair[1].is_string())
          problem = fmt::format("file {} is not [path, family]", i + 1);
        else
          manifest.plan.files.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
      }
    }
    if (const auto solvers = object.find("solvers"); problem.empty() && solvers != object.end()) {
      // Listed solvers replace whatever the plan starts with; without the field that starting
      // value stays.
      manifest.plan.solvers.clear();
      for (std::size_t i = 0; problem.empty() && i < solvers->size(); ++i) {
        const json& pair = (*solvers)[i];
        if (!solvers->is_array() || !pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
            !pair[1].is_array() ||
            !std::all_of(pair[1].begin(), pair[1].end(),
                         [](const json& word) { return word.is_string(); }))
          problem = fmt::format("solver {} is not [name, [words...]]", i + 1);
        else
          manifest.plan.solvers.push_back(
              {pair[0].get<std::string>(), pair[1].get<std::vector<std::string>>()});
      }
      if (problem.empty() && manifest.plan.solvers.empty())
        problem = "\"solvers\" is empty";
    }
  }
  // The count depends on the seeds, instances and solvers together, so it is checked once all of
  // them are read.
  if (problem.empty() && !host::plan_cases(manifest.plan))
    problem = "the plan holds 2^64 cases or more";
  if (!problem.empty())
    return failure(exit_bad_input, "{}: {} (zun bench --slurm writes this file)", path, problem);
  manifest.tasks = static_cast<std::uint32_t>(tasks);
  manifest.array_tasks = static_cast<std::uint32_t>(array_tasks);
  return std::optional(std::move(manifest));
}

namespace {

// The cases per task that a sweep skips: those of a contender that runs once per file on the
// seeds after the first (host::Solver::runs_once). Case base + s V of seed s falls to task
// (base + s V) mod tasks, which repeats with a period of tasks / gcd(V, tasks) seeds.
std::vector<std::uint64_t> skipped_cases(const host::SweepPlan& plan, std::uint32_t tasks) {
  std::vector<std::uint64_t> skipped(tasks, 0);
  const std::uint64_t seeds = plan.last_seed - plan.first_seed + 1;
  const std::uint64_t solvers = plan.solvers.size();
  // A single seed has no later seeds to skip; the test for 0 tasks keeps the remainders below
  // defined.
  if (seeds < 2 || tasks == 0)
    return skipped;
  // Moving on one seed adds V to the case number, so the shard moves by V mod tasks. With 4
  // solvers and 6 tasks the step is 4, the gcd 2 and the period 3: shards base + 4, base + 2, base
  // (mod 6), then again. A step of 0 stays on one shard, with period 1.
  const std::uint64_t step = solvers % tasks;
  const std::uint64_t period = tasks / std::gcd(step == 0 ? tasks : step, std::uint64_t{tasks});
  for (std::size_t v = 0; v < plan.solvers.size(); ++v) {
    if (!plan.solvers[v].runs_once())
      continue;
    for (std::size_t f = 0; f < plan.files.size(); ++f) {
      const std::uint64_t base =
          host::case_number(plan, plan.difficulties.size() + f, 0, v) % tasks;
      const std::uint64_t later = seeds - 1; // seeds 1 to seeds - 1 are skipped
      // One period at most is walked, however many seeds there are. With 7 later seeds and period
      // 3 there are 2 cycles and 1 seed left over: s = 1 adds 3, s = 2 and s = 3 add 2 each, 7 in
      // all.
      const std::uint64_t cycles = later / period, rest = later % period;
      for (std::uint64_t s = 1; s <= std::min(later, period); ++s) {
        // Reducing s first keeps both factors below tasks, a 32-bit number, so the product fits 64
        // bits.
        const std::uint64_t task = (base + s % tasks * step) % tasks;
        skipped[task] += cycles + (s <= rest ? 1 : 0);
      }
    }
  }
  return skipped;
}

} // namespace

// The tally keeps a reference to the manifest, which must outlive it. Its tasks must not be 0, as
// add divides by them.
ProgressTally::ProgressTally(const SweepManifest& manifest)
    : manifest_(manifest), numbers_(manifest.plan), found_(manifest.tasks, 0) {}

void ProgressTally::add(const results::CaseKey& key) {
  // Each run is placed by its case number; the plan itself is never walked, so a sweep of
  // millions of cases is checked as fast as its runs are read.
  const auto number = numbers_.number(key);
  if (!number) {
    ++foreign_;
    return;
  }
  // A key must be added once only: a repeat counts as another case and could hide a missing one.
  ++found_[*number % manifest_.tasks];
  ++done_;
}

SweepProgress ProgressTally::progress() const {
  SweepProgress progress;
  progress.cases = host::plan_cases(manifest_.plan).value_or(0);
  progress.done = done_;
  progress.foreign = foreign_;
  const std::vector<std::uint64_t> skipped = skipped_cases(manifest_.plan, manifest_.tasks);
  for (std::uint32_t task = 0; task < manifest_.tasks; ++task) {
    // Ten cases over 4 shards give 3, 3, 2 and 2; a shard with one skipped case then expects one
    // fewer.
    const std::uint64_t expected =
        host::shard_cases(progress.cases, {task, manifest_.tasks}) - skipped[task];
    if (found_[task] < expected) {
      progress.incomplete.emplace_back(task, expected - found_[task]);
      progress.rerun.push_back(task_of_shard(
          task, manifest_.array_tasks == 0 ? manifest_.tasks : manifest_.array_tasks));
    }
  }
  // Several shards can fall to one array task, and out of order: shards 2, 3 and 5 of a 3-task
  // array give 2, 0 and 2, which become 0 and 2. unique drops only neighbours, so the sort comes
  // first.
  std::sort(progress.rerun.begin(), progress.rerun.end());
  progress.rerun.erase(std::unique(progress.rerun.begin(), progress.rerun.end()),
                       progress.rerun.end());
  // Taken off only now, because the shard sizes above rest on the full numbering, skipped cases
  // included.
  for (const std::uint64_t count : skipped)
    progress.cases -= count;
  return progress;
}

SweepProgress sweep_progress(const SweepManifest& manifest, const Collection& collection) {
  ProgressTally tally(manifest);
  for (const CollectedRun& run : collection.runs)
    tally.add(run.key);
  return tally.progress();
}

} // namespace zun::cluster
