#include "cluster/sweep_manifest.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zun::cluster {

namespace {

using nlohmann::json;

// An unsigned count of the object, at most limit.
bool read_count(const json& object, const char* name, std::uint64_t limit, std::uint64_t& value,
                std::string& error) {
  const auto field = object.find(name);
  if (field == object.end() || !field->is_number_unsigned() ||
      field->get<std::uint64_t>() > limit) {
    error = fmt::format("\"{}\" is not a count from 0 to {}", name, limit);
    return false;
  }
  value = field->get<std::uint64_t>();
  return true;
}

} // namespace

std::string manifest_text(const SweepManifest& manifest) {
  json difficulties = json::array();
  for (const satisfiability::Difficulty& difficulty : manifest.plan.difficulties)
    difficulties.push_back({difficulty.num_variables, difficulty.clauses_per_thousand_variables});
  const json text = {{"first_seed", manifest.plan.first_seed},
                     {"last_seed", manifest.plan.last_seed},
                     {"difficulties", difficulties},
                     {"tasks", manifest.tasks}};
  return text.dump() + "\n";
}

std::optional<SweepManifest> read_manifest(const std::string& path, std::string& error) {
  error.clear();
  std::error_code missing;
  if (!std::filesystem::exists(path, missing))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (in)
    text << in.rdbuf();
  if (!in || in.bad()) {
    error = fmt::format("{}: cannot be read", path);
    return std::nullopt;
  }
  const json object = json::parse(text.str(), nullptr, false);
  SweepManifest manifest;
  std::uint64_t tasks = 0;
  std::string problem;
  if (object.is_discarded() || !object.is_object()) {
    problem = "not a JSON object";
  } else if (read_count(object, "first_seed", UINT64_MAX, manifest.plan.first_seed, problem) &&
             read_count(object, "last_seed", UINT64_MAX, manifest.plan.last_seed, problem) &&
             read_count(object, "tasks", UINT32_MAX, tasks, problem)) {
    const auto difficulties = object.find("difficulties");
    if (manifest.plan.last_seed < manifest.plan.first_seed)
      problem = "\"last_seed\" is below \"first_seed\"";
    else if (tasks == 0)
      problem = "\"tasks\" is 0";
    else if (difficulties == object.end() || !difficulties->is_array())
      problem = "\"difficulties\" is not a list";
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
  }
  if (!problem.empty()) {
    error = fmt::format("{}: {} (zun bench --slurm writes this file)", path, problem);
    return std::nullopt;
  }
  manifest.tasks = static_cast<std::uint32_t>(tasks);
  return manifest;
}

SweepProgress sweep_progress(const SweepManifest& manifest, const Collection& collection) {
  std::set<host::CaseKey> collected;
  for (const CollectedRun& run : collection.runs)
    collected.emplace(run.key.seed, run.key.num_variables,
                      static_cast<std::uint32_t>(run.key.clauses_per_thousand_variables));
  SweepProgress progress;
  std::vector<std::uint64_t> missing(manifest.tasks, 0);
  std::set<host::CaseKey> found;
  std::uint64_t number = 0;
  for (const host::SweepCase& sweep_case : host::sweep_cases(manifest.plan, host::Shard{0, 1})) {
    host::CaseKey key = host::case_key(sweep_case);
    if (collected.count(key) > 0)
      found.insert(std::move(key));
    else
      ++missing[number % manifest.tasks];
    ++number;
  }
  progress.cases = number;
  progress.done = found.size();
  progress.foreign = collected.size() - found.size();
  for (std::uint32_t task = 0; task < manifest.tasks; ++task)
    if (missing[task] > 0)
      progress.incomplete.emplace_back(task, missing[task]);
  return progress;
}

} // namespace zun::cluster
