#include "cluster/sweep_manifest.hpp"

#include "cluster/batch_script.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zun::cluster {

namespace {

using nlohmann::json;

// The most cases a plan of zun bench may hold.
constexpr std::uint64_t max_manifest_cases = std::uint64_t{1} << 40;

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

// The decimal seed k of a seed's 64 hex digits (bytes 0 to 7 hold k little-endian, the rest are
// zero); nothing for a seed of another form.
std::optional<std::uint64_t> decimal_seed_of(const std::string& hex) {
  if (hex.size() != 64 || hex.find_first_not_of('0', 16) != std::string::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  for (int byte = 7; byte >= 0; --byte) {
    const std::string digits = hex.substr(2 * static_cast<std::size_t>(byte), 2);
    if (digits.find_first_not_of("0123456789abcdef") != std::string::npos)
      return std::nullopt;
    value = (value << 8) | std::stoul(digits, nullptr, 16);
  }
  return value;
}

// Seeds times difficulties, saturating at the largest 64-bit count.
std::uint64_t plan_cases(const host::SweepPlan& plan) {
  const unsigned __int128 cases =
      (static_cast<unsigned __int128>(plan.last_seed - plan.first_seed) + 1) *
      plan.difficulties.size();
  return cases > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(cases);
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
             read_count(object, "tasks", max_tasks, tasks, problem)) {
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
  if (problem.empty() && plan_cases(manifest.plan) > max_manifest_cases)
    problem = fmt::format("the plan holds more than {} cases", max_manifest_cases);
  if (!problem.empty()) {
    error = fmt::format("{}: {} (zun bench --slurm writes this file)", path, problem);
    return std::nullopt;
  }
  manifest.tasks = static_cast<std::uint32_t>(tasks);
  return manifest;
}

SweepProgress sweep_progress(const SweepManifest& manifest, const Collection& collection) {
  const std::uint64_t seeds = manifest.plan.last_seed - manifest.plan.first_seed + 1;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> difficulty_number;
  for (std::size_t d = 0; d < manifest.plan.difficulties.size(); ++d) {
    const satisfiability::Difficulty& difficulty = manifest.plan.difficulties[d];
    difficulty_number.emplace(
        std::pair{difficulty.num_variables, difficulty.clauses_per_thousand_variables}, d);
  }
  SweepProgress progress;
  progress.cases = plan_cases(manifest.plan);
  // Each run is placed by its case number; the plan itself is never walked, so a sweep of
  // millions of cases is checked as fast as its runs are read.
  std::vector<std::uint64_t> found(manifest.tasks, 0);
  for (const CollectedRun& run : collection.runs) {
    const auto seed = decimal_seed_of(run.key.seed);
    const auto difficulty =
        difficulty_number.find({run.key.num_variables, run.key.clauses_per_thousand_variables});
    if (!seed || difficulty == difficulty_number.end() || *seed < manifest.plan.first_seed ||
        *seed > manifest.plan.last_seed) {
      ++progress.foreign;
      continue;
    }
    const std::uint64_t number = difficulty->second * seeds + (*seed - manifest.plan.first_seed);
    ++found[number % manifest.tasks];
    ++progress.done;
  }
  for (std::uint32_t task = 0; task < manifest.tasks; ++task) {
    const std::uint64_t expected =
        progress.cases / manifest.tasks + (task < progress.cases % manifest.tasks ? 1 : 0);
    if (found[task] < expected)
      progress.incomplete.emplace_back(task, expected - found[task]);
  }
  return progress;
}

} // namespace zun::cluster
