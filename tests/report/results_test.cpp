// Reading run results from JSON lines.
#include <gtest/gtest.h>

#include <sstream>

#include "report/results.hpp"

using namespace zun::report;

namespace {

Results read_text(const std::string& text) {
  std::istringstream input(text);
  return read_results(input, "runs.jsonl");
}

const std::string good_line =
    R"({"outcome": "solved", "num_variables": 10, "clauses_per_thousand_variables": 4200, "wall_seconds": 0.5})";

} // namespace

TEST(ReadResults, TakesOptionalFieldsAsAbsentAndIgnoresUnknownOnes) {
  const Results results = read_text(
      "\n" + good_line + "\n  \n" +
      R"({"outcome": "fuel_exhausted", "num_variables": 10, "clauses_per_thousand_variables": 4200, )"
      R"("wall_seconds": 2, "fuel_used": 99, "fuel_remaining": null, "signature": 5, "memory": null, )"
      R"("seed": "00ff", "added_later": [1, 2]})"
      "\n");
  ASSERT_EQ(results.error, "");
  ASSERT_EQ(results.runs.size(), 2u);
  EXPECT_TRUE(results.runs[0].solved());
  EXPECT_EQ(results.runs[0].fuel_used, std::nullopt);
  EXPECT_EQ(results.runs[1].outcome, "fuel_exhausted");
  EXPECT_EQ(results.runs[1].fuel_used, 99u);
  EXPECT_EQ(results.runs[1].fuel_remaining, std::nullopt);
  EXPECT_EQ(results.runs[1].memory_max, std::nullopt);
  EXPECT_EQ(results.runs[1].seed, "00ff");
}

TEST(ReadResults, ReadsTheSweepFieldsWhenPresent) {
  const Results results = read_text(
      good_line + "\n" +
      R"({"outcome": "timed_out", "solver": "cadical", "instance": "sets/uf50/a.cnf", )"
      R"("instance_sha256": "ab12", "family": "uf50", "cpu_seconds": 4.5, "max_rss_bytes": 123456, )"
      R"("timeout": 5, "jobs": 8, "zun_version": "0.4.0", "plugin_sha256": "cd34", )"
      R"("date": "2026-12-24T10:00:00Z", "unsatisfiable": false, )"
      R"("machine": {"cpu_model": "Some CPU", "cores": 16, "memory_bytes": 68719476736}, )"
      R"("num_variables": 50, "num_clauses": 218, "wall_seconds": 5.01})"
      "\n");
  ASSERT_EQ(results.error, "");
  const RunRecord& old = results.runs[0];
  EXPECT_TRUE(old.generated);
  EXPECT_EQ(old.solver, std::nullopt);
  EXPECT_EQ(old.timeout, std::nullopt);
  EXPECT_EQ(old.cpu_model, std::nullopt);
  const RunRecord& run = results.runs[1];
  EXPECT_FALSE(run.generated);
  EXPECT_EQ(run.solver, "cadical");
  EXPECT_EQ(run.instance, "sets/uf50/a.cnf");
  EXPECT_EQ(run.instance_sha256, "ab12");
  EXPECT_EQ(run.family, "uf50");
  EXPECT_EQ(run.cpu_seconds, 4.5);
  EXPECT_EQ(run.max_rss_bytes, 123456u);
  EXPECT_EQ(run.timeout, 5.0);
  EXPECT_EQ(run.jobs, 8u);
  EXPECT_EQ(run.zun_version, "0.4.0");
  EXPECT_EQ(run.plugin_sha256, "cd34");
  EXPECT_EQ(run.date, "2026-12-24T10:00:00Z");
  EXPECT_EQ(run.cpu_model, "Some CPU");
  EXPECT_EQ(run.cores, 16u);
  EXPECT_EQ(run.memory_bytes, 68719476736u);
}

TEST(ReadResults, NamesTheLineAndTheFieldThatIsWrong) {
  struct Case {
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {"{\"outcome\": ", "runs.jsonl:2: invalid JSON: "},
      {"[1, 2]", "runs.jsonl:2: expected a JSON object per line, found array"},
      {R"({"outcome": "solved", "wall_seconds": 1e999})", "runs.jsonl:2: invalid JSON: "},
      {R"({"num_variables": 1})", "runs.jsonl:2: missing field \"outcome\""},
      {R"({"outcome": 1, "num_variables": 1})",
       "runs.jsonl:2: field \"outcome\": expected a text, found 1"},
      {R"({"outcome": "solved", "num_variables": -3})",
       "field \"num_variables\": expected an unsigned integer in range, found -3"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 4294967296})",
       "field \"clauses_per_thousand_variables\": expected an unsigned integer in range, found "
       "4294967296"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": -1})",
       "field \"wall_seconds\": expected a number of seconds, found -1"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "fuel_used": 1.5})",
       "field \"fuel_used\": expected an unsigned integer in range, found 1.5"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "memory": 7})",
       "field \"memory\": expected an object {current, total, max}, found 7"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "solver": 3})",
       "field \"solver\": expected a text, found 3"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "timeout": -5})",
       "field \"timeout\": expected a number of seconds, found -5"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "machine": "x"})",
       "field \"machine\": expected an object {cpu_model, cores, memory_bytes}, found string"},
  };
  for (const Case& c : cases) {
    const Results results = read_text(good_line + "\n" + c.line + "\n" + good_line);
    EXPECT_NE(results.error.find(c.error), std::string::npos)
        << c.line << "\n -> " << results.error;
    EXPECT_TRUE(results.runs.empty()) << c.line;
  }
}

TEST(ReadResults, TakesTheDensityOfAFormulaFileFromItsClauseCount) {
  const Results results = read_text(
      R"({"outcome": "solved", "num_variables": 300, "num_clauses": 1280, "wall_seconds": 0.5})"
      "\n"
      R"({"outcome": "solved", "num_variables": 3, "num_clauses": 1280, "clauses_per_thousand_variables": 7, "wall_seconds": 0.5})"
      "\n");
  ASSERT_EQ(results.error, "");
  EXPECT_EQ(results.runs[0].clauses_per_thousand_variables, 4267u); // 4266.67 rounded
  EXPECT_EQ(results.runs[1].clauses_per_thousand_variables, 7u);    // a given density wins
  const Results dense = read_text(
      R"({"outcome": "solved", "num_variables": 1, "num_clauses": 18446744073709551615, "wall_seconds": 0.5})");
  EXPECT_NE(dense.error.find(
                "runs.jsonl:1: num_clauses 18446744073709551615 over num_variables 1 is too dense"),
            std::string::npos)
      << dense.error;
}
