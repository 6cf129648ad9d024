// Runs in SQLite, the queryable form of a sweep: one table `runs`, one row per run, a typed column
// for each field of the record table (record_fields.hpp; memory, portfolio and restarts as columns
// of their members, such as memory_max), the record's JSON line as written in column `line`, an
// index on the case's key, and a table `meta` (key, value) of the sweep's settings and headers.
// An unsigned field from 2^63 up (a signature) is stored as the signed integer of its 64 bits.
// Tools read a database back through its lines, so one reader takes every form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/result.hpp"
#include "sweep/results.hpp"

namespace zun::results {

// A name that ends in .sqlite, .sqlite3 or .db names a database.
bool is_sqlite_path(std::string_view path);

// Writes a database beside path and puts it in path's place once complete (a failure leaves no
// half-written file and path as it was).
class SqliteRunsWriter {
public:
  SqliteRunsWriter();
  ~SqliteRunsWriter();
  SqliteRunsWriter(const SqliteRunsWriter&) = delete;
  SqliteRunsWriter& operator=(const SqliteRunsWriter&) = delete;

  // Each a system failure when the database cannot be written. The database beside path:
  Result<void> open(const std::string& path);
  // One run: its JSON line (a record the reader took).
  Result<void> add(std::string_view line);
  // The meta table's rows, the index, and the database in path's place.
  Result<void> finish(const std::vector<std::pair<std::string, std::string>>& meta);

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The runs of a database, line by line in the order they were written, through the results
// reader; name:ROW labels the errors.
ReadEnd read_sqlite_runs(const std::string& path, const RecordSink& sink);

// Its meta table, in key order; a failure (bad input) when it is no database of runs.
Result<std::vector<std::pair<std::string, std::string>>> read_sqlite_meta(const std::string& path);

// A results file of either form, the one reader of zun report and zun check: a database (by its
// name) through its lines, then its sweep headers (from its meta table, covering every run) each
// as standing before the first run; any other file as JSON lines, at most up_to bytes of it.
ReadEnd read_results_file(const std::string& path, const RecordSink& sink,
                          std::uint64_t up_to = ~std::uint64_t{0}, const HeaderSink& headers = {});

} // namespace zun::results
