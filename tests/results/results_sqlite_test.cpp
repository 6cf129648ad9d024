// Runs in SQLite: typed columns a query can use, the line that reads back as the same record, the
// file put in place only once complete, and a database that is not one of runs refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <sqlite3.h>

#include "sweep/results_sqlite.hpp"

namespace zun::results {
namespace {

// Byte 0 is 01 and the other 31 bytes are zero, which makes the 64 hex digits a seed has to have.
const std::string seed_one = "01" + std::string(62, '0');

// A run on a formula file: it names its solver and instance but has no fuel_used, and its
// signature is 2^64 - 1, the largest 64 bits can hold.
const std::string file_run =
    R"({"outcome":"solved","solver":"vorant","num_variables":3,"num_clauses":4,"seed":")" +
    seed_one + R"(","wall_seconds":0.25,"instance":"a.cnf","instance_sha256":")" +
    std::string(64, 'a') +
    R"(","memory":{"current":0,"total":10,"max":7},"signature":18446744073709551615,)"
    R"("unsatisfiable":false,"portfolio":{"workers":2,"worker":1,"seed":")" +
    std::string(64, 'b') + R"(","cpu_seconds":1.5}})";
// A run without solver or instance, so the queries below pick it out by fuel_used = 99.
const std::string generated_run =
    R"({"outcome":"fuel_exhausted","num_variables":50,"clauses_per_thousand_variables":4000,)"
    R"("seed":")" +
    seed_one + R"(","wall_seconds":1,"fuel_used":99,"signature":5,"restarts":{"runs":3,"seed":")" +
    std::string(64, 'c') + R"(","cpu_seconds":2,"fuel_limit":900}})";

class SqliteRuns : public ::testing::Test {
protected:
  // The process id keeps test processes running at once off each other's file. A file left under
  // the same name would fail the check that nothing is in place before finish.
  void SetUp() override {
    path_ = ::testing::TempDir() + "zun_runs_" + std::to_string(getpid()) + ".sqlite";
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // The one value of a query.
  std::string value(const std::string& sql) {
    sqlite3* db = nullptr;
    // Read-only, so a missing file fails here instead of being created as an empty database.
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    // A query without a row gives "(none)" and a NULL cell gives "NULL", so a failed comparison
    // shows which of the two happened.
    std::string text = "(none)";
    if (sqlite3_step(statement) == SQLITE_ROW) {
      // SQLite owns this text and frees it with the statement, so it is copied into a string
      // before the finalize. Numbers arrive as text too: 8 as "8".
      const auto* cell = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      text = cell != nullptr ? cell : "NULL";
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one
    // open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
  }
  std::string path_;
};

TEST_F(SqliteRuns, TypedColumnsAndLinesThatReadBack) {
  SqliteRunsWriter writer;
  Result<void> written = writer.open(path_);
  ASSERT_TRUE(written) << written.failure().message;
  for (const std::string& line : {file_run, generated_run}) {
    written = writer.add(line);
    ASSERT_TRUE(written) << written.failure().message;
  }
  EXPECT_FALSE(std::filesystem::exists(path_)) << "in place before it was complete";
  const Result<void> finished = writer.finish({{"source", "results"}, {"sweep_header_2", "{}"}});
  ASSERT_TRUE(finished) << finished.failure().message;

  struct Row {
    std::string sql, expected;
  };
  // Values are compared as text, and SQLite would add 1 to a text '7' as well, so the typeof rows
  // are what prove a column's type. The sums come from the lines above: 7 + 1 = 8 and 900 + 3 =
  // 903.
  const Row rows[] = {
      {"SELECT COUNT(*) FROM runs", "2"},
      {"SELECT typeof(wall_seconds) FROM runs WHERE solver = 'vorant' AND instance = 'a.cnf'",
       "real"},
      {"SELECT memory_max + 1 FROM runs WHERE instance = 'a.cnf'", "8"},
      {"SELECT typeof(memory_max) FROM runs WHERE instance = 'a.cnf'", "integer"},
      // Above SQLite's signed integers: the signed integer of the same 64 bits, exact.
      {"SELECT signature FROM runs WHERE instance = 'a.cnf'", "-1"},
      {"SELECT typeof(signature) FROM runs WHERE instance = 'a.cnf'", "integer"},
      {"SELECT typeof(signature) FROM runs WHERE fuel_used = 99", "integer"},
      {"SELECT portfolio_worker FROM runs WHERE instance = 'a.cnf'", "1"},
      {"SELECT restarts_fuel_limit + restarts_runs FROM runs WHERE fuel_used = 99", "903"},
      {"SELECT restarts_fuel_limit IS NULL FROM runs WHERE instance = 'a.cnf'", "1"},
      {"SELECT unsatisfiable FROM runs WHERE instance = 'a.cnf'", "0"},
      {"SELECT solver IS NULL FROM runs WHERE fuel_used = 99", "1"}, // absent: NULL
      {"SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'runs_case'", "1"},
      {"SELECT value FROM meta WHERE key = 'source'", "results"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(value(row.sql), row.expected) << row.sql;

  std::vector<RunRecord> back;
  const ReadEnd end = read_sqlite_runs(
      path_, [&back](RunRecord&& run, std::string_view, std::uint64_t) { back.push_back(run); });
  ASSERT_EQ(end.error, "");
  // Stops the test here on a wrong count, since back[0] and back[1] would be out of range.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].instance, "a.cnf");
  // The column shows this signature as -1, yet the record has the unsigned value again.
  EXPECT_EQ(back[0].signature, 18446744073709551615u);
  EXPECT_EQ(back[1].fuel_used, 99u);
  const auto meta = read_sqlite_meta(path_);
  ASSERT_TRUE(meta) << meta.failure().message;
  EXPECT_EQ(meta->size(), 2u);
}

TEST_F(SqliteRuns, ADatabaseOfSomethingElseOrNoneIsRefused) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // Opening alone writes nothing to disk; the table makes this a real SQLite file, so the
    // refusal is for its content and not its format.
    sqlite3_exec(db, "CREATE TABLE other (x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const auto no_runs = [](RunRecord&&, std::string_view, std::uint64_t) {};
  EXPECT_NE(read_sqlite_runs(path_, no_runs).error.find("not a database of runs"),
            std::string::npos);
  // The temporary stream closes at the end of this statement, so the line is on disk before the
  // next read.
  std::ofstream(path_, std::ios::trunc) << "{\"outcome\": \"solved\"}\n";
  EXPECT_NE(read_sqlite_runs(path_, no_runs).error, "");
  EXPECT_NE(read_sqlite_runs(path_ + ".missing", no_runs).error, "");
  // A writer that never finished leaves nothing.
  {
    // The block ends the writer's life without a finish, so its destructor has run before the
    // folder is searched.
    SqliteRunsWriter writer;
    const Result<void> opened = writer.open(path_ + ".new.sqlite");
    ASSERT_TRUE(opened) << opened.failure().message;
    ASSERT_TRUE(writer.add(generated_run));
  }
  EXPECT_FALSE(std::filesystem::exists(path_ + ".new.sqlite"));
  std::size_t left = 0;
  // Counts names that begin with the target's name plus a dot; the target itself lacks that last
  // dot and is checked above.
  for (const auto& entry : std::filesystem::directory_iterator(::testing::TempDir()))
    left += entry.path().string().find(path_ + ".new.sqlite.") == 0 ? 1 : 0;
  EXPECT_EQ(left, 0u) << "a temporary database was left behind";
}

} // namespace
} // namespace zun::results
