// The cluster's limits on job arrays as `scontrol show config` prints them, and the size of an
// array by the work of its cases.
#include <gtest/gtest.h>

#include "cluster/slurm_limits.hpp"

namespace zun::cluster {
namespace {

TEST(SlurmLimits, ReadFromTheConfigurationScontrolPrints) {
  struct Row {
    std::string text;
    std::uint64_t array_size, job_count; // expected
    std::string error_part;              // or the error
  };
  const Row rows[] = {
      {"Configuration data as of 2027-01-04T17:00:00\nAccountingStorageType   = "
       "accounting_storage/none\nMaxArraySize            = 5000\nMaxJobCount             = "
       "20000\nMaxStepCount            = 40000\n",
       5000, 20000, ""},
      // A limit the text does not name is Slurm's default.
      {"ClusterName = zuntest\n", 1001, 10000, ""},
      {"MaxJobCount=300\r\n", 1001, 300, ""},
      {"MaxArraySize = (null)\n", 0, 0, "gives MaxArraySize as '(null)', not a count"},
      {"MaxJobCount = 99999999999999\n", 0, 0, "MaxJobCount as '99999999999999'"},
  };
  for (const Row& row : rows) {
    const Result<SlurmLimits> limits = parse_slurm_limits(row.text);
    if (!row.error_part.empty()) {
      ASSERT_FALSE(limits) << row.text;
      EXPECT_NE(limits.failure().message.find(row.error_part), std::string::npos)
          << limits.failure().message;
      continue;
    }
    ASSERT_TRUE(limits) << limits.failure().message;
    EXPECT_EQ(limits->max_array_size, row.array_size) << row.text;
    EXPECT_EQ(limits->max_job_count, row.job_count) << row.text;
  }
  EXPECT_EQ(most_array_tasks({1001, 10000}), 1001u);
  EXPECT_EQ(most_array_tasks({1001, 500}), 500u);
}

TEST(SlurmLimits, TasksSizedToRunForMinutesWithinTheLimits) {
  struct Row {
    std::uint64_t cases;
    std::optional<double> timeout;
    unsigned slots, jobs;
    std::uint64_t otherwise, most, tasks;
  };
  const Row rows[] = {
      {10000, std::nullopt, 1, 1, 100, 1001, 100}, // no timeout: the given default
      {10000, 60, 1, 1, 100, 1001, 1000},          // 10^4 minutes of work: 1000 tasks of 10
      {100000, 60, 1, 1, 100, 1001, 1001},         // more work than the cluster takes
      {10000, 60, 1, 4, 100, 1001, 250},           // four runs at once per task
      {10000, 60, 4, 4, 100, 1001, 1000},          // a portfolio of 4 takes all four
      {10000, 0.01, 1, 1, 100, 1001, 1},           // tiny runs: one task
      {3, 1e9, 1, 1, 100, 1001, 3},                // never more tasks than cases
      {5, std::nullopt, 1, 1, 100, 2, 2},          // nor than the cluster allows
  };
  for (const Row& row : rows)
    EXPECT_EQ(tasks_for_work(row.cases, row.timeout, row.slots, row.jobs, row.otherwise, row.most),
              row.tasks)
        << row.cases << " cases, timeout " << row.timeout.value_or(-1) << ", slots " << row.slots
        << ", jobs " << row.jobs;
}

} // namespace
} // namespace zun::cluster
