// sweep.json: the plan read back as written, refused with a reason when damaged, and the missing
// cases of a collection counted in the shard that owes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cluster/sweep_manifest.hpp"
#include "io/seed_text.hpp"
#include "run_zun.hpp"

namespace {

using zun::testing::temp_path;

namespace fs = std::filesystem;
using zun::exit_bad_input;
using zun::Result;
using zun::cluster::CollectedRun;
using zun::cluster::Collection;
using zun::cluster::manifest_text;
using zun::cluster::read_manifest;
using zun::cluster::sweep_progress;
using zun::cluster::SweepManifest;

// Two difficulties with the three seeds 10 to 12 make 6 cases for 4 tasks. The division is uneven
// on purpose of the checks: shards 0 and 1 have two cases each, shards 2 and 3 one.
SweepManifest two_by_three() {
  SweepManifest manifest;
  manifest.plan.first_seed = 10;
  manifest.plan.last_seed = 12;
  manifest.plan.difficulties = {{100, 4000}, {200, 4300}};
  manifest.tasks = 4;
  return manifest;
}

CollectedRun run_of(std::uint64_t seed, std::uint64_t variables, std::uint64_t density) {
  zun::satisfiability::Seed bytes{};
  // The number goes into the first eight bytes, lowest byte first, and the rest stay zero. Seed 10
  // gives a first byte of 10; seed 258 would give 2 and then 1.
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed >> (8 * i));
  const zun::results::CaseKey key{
      "vorant", "", "", variables, static_cast<std::uint32_t>(density), zun::host::seed_hex(bytes)};
  return CollectedRun{key, "{}", "x:1"};
}

TEST(SweepManifest, ReadsBackWhatItWrites) {
  const std::string path = temp_path("sweep.json");
  std::ofstream(path) << manifest_text(two_by_three());
  const Result<std::optional<SweepManifest>> manifest = read_manifest(path);
  ASSERT_TRUE(manifest) << manifest.failure().message;
  ASSERT_TRUE(*manifest);
  const SweepManifest* read = &**manifest;
  EXPECT_EQ(read->plan.first_seed, 10u);
  EXPECT_EQ(read->plan.last_seed, 12u);
  ASSERT_EQ(read->plan.difficulties.size(), 2u);
  EXPECT_EQ(read->plan.difficulties[1].num_variables, 200u);
  EXPECT_EQ(read->plan.difficulties[1].clauses_per_thousand_variables, 4300u);
  EXPECT_EQ(read->tasks, 4u);
  fs::remove(path);
}

TEST(SweepManifest, AbsentIsNoErrorDamagedIsOne) {
  const Result<std::optional<SweepManifest>> absent = read_manifest(temp_path("absent.json"));
  ASSERT_TRUE(absent) << absent.failure().message;
  EXPECT_FALSE(*absent);
  const std::pair<std::string, std::string> rows[] = {
      {"{\"first_seed\": 0", "not a JSON object"},
      {"[]", "not a JSON object"},
      {R"({"last_seed": 1, "tasks": 1, "difficulties": []})", "\"first_seed\" is not a count"},
      {R"({"first_seed": 2, "last_seed": 1, "tasks": 1, "difficulties": []})",
       "\"last_seed\" is below \"first_seed\""},
      {R"({"first_seed": 0, "last_seed": 1, "tasks": 0, "difficulties": []})", "\"tasks\" is 0"},
      {R"({"first_seed": 0, "last_seed": 1, "tasks": 4000001, "difficulties": []})",
       "\"tasks\" is not a count from 0 to 4000000"},
      {R"({"first_seed": 0, "last_seed": 18446744073709551615, "tasks": 1,
           "difficulties": [[1, 2]]})",
       "the plan holds 2^64 cases or more"},
      {R"({"first_seed": 0, "last_seed": 1, "tasks": 1})", "\"difficulties\" is not a list"},
      {R"({"first_seed": 0, "last_seed": 1, "tasks": 1, "difficulties": [[1, 2], [3]]})",
       "difficulty 2 is not [variables, clauses per thousand]"},
      {R"({"first_seed": 0, "last_seed": 1, "tasks": 1, "difficulties": [[1, 4294967296]]})",
       "difficulty 1 is not"},
  };
  const std::string path = temp_path("damaged.json");
  for (const auto& [text, message] : rows) {
    std::ofstream(path) << text;
    const Result<std::optional<SweepManifest>> damaged = read_manifest(path);
    ASSERT_FALSE(damaged) << text;
    EXPECT_NE(damaged.failure().message.find(path + ": " + message), std::string::npos)
        << text << "\n"
        << damaged.failure().message;
    EXPECT_EQ(damaged.failure().exit_status, exit_bad_input);
  }
  fs::remove(path);
}

TEST(SweepProgress, CountsMissingCasesInTheShardThatRunsThem) {
  // Case numbers: seeds 10, 11, 12 on 100/4000 are 0, 1, 2; on 200/4300 they are 3, 4, 5;
  // shard = number mod 4.
  Collection collection;
  for (const auto& run : {run_of(10, 100, 4000), run_of(12, 100, 4000), run_of(11, 200, 4300),
                          run_of(13, 100, 4000), run_of(10, 300, 4000)})
    collection.runs.push_back(run);
  // Seed 10 with a byte beyond the first eight set is no decimal seed of the range.
  CollectedRun wide = run_of(10, 100, 4000);
  wide.key.seed[20] = '1';
  collection.runs.push_back(wide);
  const auto progress = sweep_progress(two_by_three(), collection);
  EXPECT_EQ(progress.cases, 6u);
  EXPECT_EQ(progress.done, 3u);
  EXPECT_EQ(progress.foreign, 3u);
  // Missing: case 1 (shard 1), case 3 (shard 3), case 5 (shard 1).
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> incomplete = {{1, 2}, {3, 1}};
  EXPECT_EQ(progress.incomplete, incomplete);
  EXPECT_EQ(progress.rerun, (std::vector<std::uint32_t>{1, 3}));
}

// Four shards run two to a task (task I runs shards I and I + 2): the manifest says so, and the
// tasks to rerun are those of the incomplete shards, each named once.
TEST(SweepProgress, NamesTheArrayTaskOfEachIncompleteShard) {
  SweepManifest manifest = two_by_three();
  manifest.array_tasks = 2;
  const std::string path = temp_path("sweep_two_per_task.json");
  std::ofstream(path) << manifest_text(manifest);
  const Result<std::optional<SweepManifest>> read_back = read_manifest(path);
  ASSERT_TRUE(read_back) << read_back.failure().message;
  ASSERT_TRUE(*read_back);
  const std::optional<SweepManifest>& read = *read_back;
  EXPECT_EQ(read->tasks, 4u);
  EXPECT_EQ(read->array_tasks, 2u);
  // One task per shard writes the manifest it always wrote.
  EXPECT_EQ(manifest_text(two_by_three()).find("array_tasks"), std::string::npos);

  Collection collection;
  for (const auto& run : {run_of(10, 100, 4000), run_of(12, 100, 4000), run_of(11, 200, 4300)})
    collection.runs.push_back(run);
  // Missing: shards 1 and 3, both run by task 1.
  const auto progress = sweep_progress(*read, collection);
  EXPECT_EQ(progress.incomplete.size(), 2u);
  EXPECT_EQ(progress.rerun, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(sweep_progress(*read, {}).rerun, (std::vector<std::uint32_t>{0, 1}));

  for (const auto& [tasks, message] : {std::pair{"0", "\"array_tasks\" is 0"},
                                       {"5", "\"array_tasks\" is not a count from 0 to 4"}}) {
    std::ofstream(path) << R"({"first_seed": 0, "last_seed": 1, "tasks": 4, "difficulties": [],
                              "array_tasks": )"
                        << tasks << "}";
    const Result<std::optional<SweepManifest>> refused = read_manifest(path);
    ASSERT_FALSE(refused) << tasks;
    EXPECT_NE(refused.failure().message.find(message), std::string::npos)
        << refused.failure().message;
  }
  fs::remove(path);
}

} // namespace

// A contender without {seed} runs once per file: the cases of its later seeds are neither
// expected of the sweep nor of the task they would fall to (counted here case by case).
TEST(SweepProgress, ExpectsNoLaterSeedsOfAContenderThatRunsOncePerFile) {
  for (std::uint32_t tasks : {1u, 3u, 4u, 7u}) {
    SweepManifest manifest;
    manifest.plan.first_seed = 1;
    manifest.plan.last_seed = 5;
    manifest.plan.difficulties = {{50, 4000}};
    manifest.plan.files = {{"/a.cnf", "."}, {"/b.cnf", "."}};
    manifest.plan.solvers = {{"vorant", {}}, {"det", {"det", "{}"}}, {"seeded", {"s", "{seed}"}}};
    manifest.tasks = tasks;
    std::vector<std::uint64_t> expected(tasks, 0);
    std::uint64_t cases = 0;
    for (std::uint64_t c = 0; c < *zun::host::plan_cases(manifest.plan); ++c) {
      const auto sweep_case = zun::host::case_at(manifest.plan, c);
      if (manifest.plan.solvers[sweep_case.solver].runs_once() && !sweep_case.difficulty &&
          sweep_case.decimal_seed != manifest.plan.first_seed)
        continue;
      ++expected[c % tasks];
      ++cases;
    }
    const auto progress = sweep_progress(manifest, {});
    EXPECT_EQ(progress.cases, cases) << tasks;
    std::vector<std::uint64_t> missing(tasks, 0);
    for (const auto& [task, count] : progress.incomplete)
      missing[task] = count;
    EXPECT_EQ(missing, expected) << tasks;
  }
}
