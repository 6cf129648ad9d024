/*
 * Stores JSON lines of runs in a SQLite database and reads them back. The writer's calls go in
 * order: open makes a temporary database with its tables and begins one transaction, add inserts a
 * row per line, and finish commits and renames the file into place. All three work on one State,
 * whose destructor removes the temporary file unless finish completed. Reading ignores the typed
 * columns and passes each row's stored line through the JSON lines reader, so both forms of
 * results file give the same records.
 */
#include "sweep/results_sqlite.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>

#include <fmt/format.h>
#include <simdjson.h>
#include <sqlite3.h>

#include "sweep/json_value.hpp"
#include "sweep/record_fields.hpp"

namespace zun::results {

namespace {

// A column of table runs: a field of the record table, or a member of one.
struct TableColumn {
  std::string name;      // memory_max for member max of memory
  std::string_view type; // the SQL type
  std::string_view field;
  std::string_view member; // empty: the field itself
};

// Memory, portfolio and restarts fields do not get here from table_columns, which splits them into
// members first. Whatever else has no case of its own becomes TEXT.
std::string_view sql_type(FieldType type) {
  switch (type) {
  case FieldType::unsigned_integer:
  case FieldType::signed_integer:
  case FieldType::boolean:
    return "INTEGER";
  case FieldType::seconds:
  case FieldType::number:
    return "REAL";
  default:
    return "TEXT";
  }
}

// The list is built once, at the first call. Its order is a contract: open writes the column names
// and parameter marks in it, and add binds values by position in it.
const std::vector<TableColumn>& table_columns() {
  static const std::vector<TableColumn> all = [] {
    std::vector<TableColumn> list;
    auto members =
        [&list](std::string_view field,
                std::initializer_list<std::pair<std::string_view, std::string_view>> parts) {
          for (const auto& [member, type] : parts)
            list.push_back({fmt::format("{}_{}", field, member), type, field, member});
        };
    for (const RecordField& row : record_fields) {
      if (row.type == FieldType::memory)
        members(row.name, {{"current", "INTEGER"}, {"total", "INTEGER"}, {"max", "INTEGER"}});
      else if (row.type == FieldType::portfolio)
        members(row.name, {{"workers", "INTEGER"},
                           {"worker", "INTEGER"},
                           {"seed", "TEXT"},
                           {"cpu_seconds", "REAL"}});
      else if (row.type == FieldType::restarts)
        members(row.name, {{"runs", "INTEGER"},
                           {"seed", "TEXT"},
                           {"cpu_seconds", "REAL"},
                           {"fuel_limit", "INTEGER"}});
      else
        list.push_back({std::string(row.name), sql_type(row.type), row.name, {}});
    }
    return list;
  }();
  return all;
}

// SQLite leaves the handle null when it could not allocate one, so there is no connection to ask
// for a message.
std::string sqlite_error(sqlite3* db, const std::string& what) {
  return fmt::format("{}: {}", what, db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// A value as SQLite stores it: its JSON kind decides. An unsigned number from 2^63 up (a
// signature, say) is stored as the signed 64-bit integer of the same bits, as SQLite's integers
// are signed: lossless, equal where the numbers are equal, below 0 there. (As decimal text, a
// column of INTEGER affinity would turn it into an inexact REAL.)
int bind_value(sqlite3_stmt* statement, int index, const std::optional<JsonValue>& value) {
  // A field the record lacks and one that is JSON null both become SQL NULL, so the columns cannot
  // tell them apart; the line column still can.
  if (!value || value->is_null())
    return sqlite3_bind_null(statement, index);
  if (value->is_string()) {
    const std::string_view text = value->as_text();
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  }
  if (value->is_boolean())
    return sqlite3_bind_int(statement, index, value->as_bool() ? 1 : 0);
  // 2^63 is stored as -9223372036854775808 and 2^64 - 1 as -1. An unsigned number up to 2^63 - 1
  // fits and goes past this test.
  if (value->is_number_unsigned() &&
      value->as_unsigned() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(value->as_unsigned()));
  if (value->is_number_integer())
    return sqlite3_bind_int64(statement, index, value->as_signed());
  if (value->is_number())
    return sqlite3_bind_double(statement, index, value->as_double());
  const std::string text = value->dump(); // an object or array where none belongs: as JSON
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, which is needed here because the
  // local string is gone before the statement is stepped.
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}

// Runs sql; a system failure holding SQLite's message when it fails.
Result<void> execute(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
    return {};
  // The failure is built before the message is released, as the text belongs to SQLite and must be
  // given back through sqlite3_free.
  Failure failed{exit_system, message != nullptr ? message : "unknown error"};
  sqlite3_free(message);
  return failed;
}

} // namespace

bool is_sqlite_path(std::string_view path) {
  return path.ends_with(".sqlite") || path.ends_with(".sqlite3") || path.ends_with(".db");
}

// Owns the connection, the prepared INSERT and the temporary file. While done is false, destroying
// the state at any stage deletes the file, so the error returns in open, add and finish need no
// cleanup of their own.
struct SqliteRunsWriter::State {
  std::string path;
  std::string temporary;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  simdjson::dom::parser parser;
  bool done = false;

  // The statement goes first, as sqlite3_close refuses a connection that still has one. Both
  // pointers are nulled, so the destructor may call this again after finish has.
  void close() {
    if (insert != nullptr)
      sqlite3_finalize(insert);
    insert = nullptr;
    if (db != nullptr)
      sqlite3_close(db);
    db = nullptr;
  }
  ~State() {
    close();
    if (!done && !temporary.empty())
      unlink(temporary.c_str());
  }
};

SqliteRunsWriter::SqliteRunsWriter() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr can only destroy State where the type is complete.
SqliteRunsWriter::~SqliteRunsWriter() = default;

Result<void> SqliteRunsWriter::open(const std::string& path) {
  State& state = *state_;
  state.path = path;
  // mkstemp replaces the X's in this string with the name it chose. The file lies in the same
  // folder as path, so finish can rename it without crossing file systems.
  state.temporary = path + ".XXXXXX";
  const int fd = mkstemp(state.temporary.data());
  if (fd < 0) {
    Failure failed =
        failure(exit_system, "cannot create a file beside {}: {}", path, std::strerror(errno));
    // No file was made, so the name is cleared to leave the destructor nothing to unlink.
    state.temporary.clear();
    return failed;
  }
  ::close(fd);
  // SQLITE_OPEN_CREATE is not needed: mkstemp has made the file, and SQLite takes an empty file as
  // a new database.
  if (sqlite3_open_v2(state.temporary.c_str(), &state.db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK)
    return Failure{exit_system, sqlite_error(state.db, fmt::format("cannot write {}", path))};
  // The file is a private one, put in place once complete: no journal to keep it safe meanwhile.
  std::string create = "CREATE TABLE runs (";
  std::string names, marks;
  // The three texts grow in step, each piece ending in a comma that the final line column follows.
  // Columns a and b would give INSERT INTO runs ("a", "b", line) VALUES (?, ?, ?).
  for (const TableColumn& column : table_columns()) {
    create += fmt::format("\"{}\" {}, ", column.name, column.type);
    names += fmt::format("\"{}\", ", column.name);
    marks += "?, ";
  }
  create += "line TEXT NOT NULL); CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);";
  for (const std::string& sql :
       {std::string("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"), create,
        std::string("BEGIN")})
    if (const Result<void> done = execute(state.db, sql); !done)
      return failure(exit_system, "cannot write {}: {}", path, done.failure().message);
  const std::string insert = fmt::format("INSERT INTO runs ({}line) VALUES ({}?)", names, marks);
  if (sqlite3_prepare_v2(state.db, insert.c_str(), -1, &state.insert, nullptr) != SQLITE_OK)
    return Failure{exit_system, sqlite_error(state.db, fmt::format("cannot write {}", path))};
  return {};
}

Result<void> SqliteRunsWriter::add(std::string_view line) {
  State& state = *state_;
  const Result<JsonValue, LineProblem> parsed = parse_json_line(state.parser, line);
  if (!parsed)
    return failure(exit_system, "cannot write {}: a run that is not a record: {}", state.path,
                   parsed.failure().message);
  // SQLite numbers parameters from 1. The index advances even when a bind has failed, and after
  // the loop it is that of the line column, one past the last table column.
  int index = 1;
  int status = SQLITE_OK;
  for (const TableColumn& column : table_columns()) {
    std::optional<JsonValue> value = parsed->member(column.field);
    if (value && !column.member.empty())
      value = value->member(column.member);
    if (status == SQLITE_OK)
      status = bind_value(state.insert, index, value);
    ++index;
  }
  // SQLITE_STATIC saves a copy of the line: the caller's bytes stay in place through the step, and
  // the binding is cleared before this method returns.
  if (status == SQLITE_OK)
    status = sqlite3_bind_text64(state.insert, index, line.data(), line.size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
  if (status == SQLITE_OK)
    status = sqlite3_step(state.insert) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  // Resetting readies the statement for the next run but keeps its bindings, so they are cleared
  // separately; otherwise it would go on pointing at the caller's line.
  sqlite3_reset(state.insert);
  sqlite3_clear_bindings(state.insert);
  if (status != SQLITE_OK)
    return Failure{exit_system, sqlite_error(state.db, fmt::format("cannot write {}", state.path))};
  return {};
}

Result<void>
SqliteRunsWriter::finish(const std::vector<std::pair<std::string, std::string>>& meta) {
  State& state = *state_;
  std::string problem;
  // Runs one statement, keeps its message in problem, and tells whether no problem has been noted
  // so far.
  const auto run = [&](const char* sql) {
    Result<void> done = execute(state.db, sql);
    if (!done)
      problem = std::move(done).failure().message;
    return problem.empty();
  };
  // The index is made after the rows, so it is built in one pass instead of being updated at every
  // insert.
  bool written = run("CREATE INDEX runs_case ON runs (solver, instance, instance_sha256, "
                     "num_variables, clauses_per_thousand_variables, seed)");
  sqlite3_stmt* row = nullptr;
  // With OR REPLACE a key given twice in meta keeps its last value instead of breaking the primary
  // key.
  if (written &&
      sqlite3_prepare_v2(state.db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", -1,
                         &row, nullptr) != SQLITE_OK) {
    problem = sqlite3_errmsg(state.db);
    written = false;
  }
  for (const auto& [key, value] : meta) {
    if (!written)
      break;
    sqlite3_bind_text64(row, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(row, 2, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (sqlite3_step(row) != SQLITE_DONE) {
      problem = sqlite3_errmsg(state.db);
      written = false;
    }
    sqlite3_reset(row);
  }
  // This must come before state.close(), which knows nothing of this statement and could not close
  // the connection while it exists. Finalizing null, when the prepare failed, does nothing.
  sqlite3_finalize(row);
  written = written && run("COMMIT");
  // The database is closed before the rename, so that no connection is open on the file when it
  // takes its final name. The writer takes no more runs after this.
  state.close();
  if (!written)
    return failure(exit_system, "cannot write {}: {}", state.path, problem);
  // The rename replaces an older file at path in one step. If it fails, done stays false and the
  // destructor removes the temporary file.
  if (std::rename(state.temporary.c_str(), state.path.c_str()) != 0)
    return failure(exit_system, "cannot write {}: {}", state.path, std::strerror(errno));
  state.done = true;
  return {};
}

namespace {

// The database at path, read-only, with a table runs; a failure (bad input) otherwise.
Result<sqlite3*> open_runs(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle. It holds the message, so the text is taken
    // first and the handle closed after.
    Failure unreadable{exit_bad_input, sqlite_error(db, fmt::format("{}: cannot read", path))};
    sqlite3_close(db);
    return unreadable;
  }
  // Preparing the query is the whole test: SQLite must read the schema to compile it, so a file
  // that is no database fails here as well as one lacking the table or column. No row is fetched.
  sqlite3_stmt* probe = nullptr;
  const bool runs =
      sqlite3_prepare_v2(db, "SELECT line FROM runs LIMIT 0", -1, &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);
  if (!runs) {
    Failure refused = failure(exit_bad_input,
                              "{}: not a database of runs (no table runs with a column line, as "
                              "zun collect -o FILE.sqlite writes): {}",
                              path, sqlite3_errmsg(db));
    sqlite3_close(db);
    return refused;
  }
  // The caller now owns the connection and must close it.
  return db;
}

} // namespace

ReadEnd read_sqlite_runs(const std::string& path, const RecordSink& sink) {
  ReadEnd end;
  Result<sqlite3*> opened = open_runs(path);
  if (!opened) {
    end.error = std::move(opened).failure().message;
    return end;
  }
  sqlite3* db = *opened;
  sqlite3_stmt* rows = nullptr;
  // The writer lets SQLite assign the rowids, which grow with each insert, so this order is the
  // order of the add calls.
  sqlite3_prepare_v2(db, "SELECT rowid, line FROM runs ORDER BY rowid", -1, &rows, nullptr);
  int status;
  while ((status = sqlite3_step(rows)) == SQLITE_ROW) {
    const std::uint64_t row = static_cast<std::uint64_t>(sqlite3_column_int64(rows, 0));
    // The text is asked for before its length, so that the length is that of the UTF-8 form. The
    // pointer holds only until the next step, so a sink must copy the line to keep it. A NULL is
    // read as an empty line.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
    const std::string_view line(text != nullptr ? text : "",
                                static_cast<std::size_t>(sqlite3_column_bytes(rows, 1)));
    const ReadEnd read = read_records(line, fmt::format("{} row {}", path, row),
                                      [&](RunRecord&& record, std::string_view, std::uint64_t) {
                                        ++end.records;
                                        // The last argument is the rowid here, not a byte offset.
                                        sink(std::move(record), line, row);
                                      });
    // A row must hold exactly one record. The sink is called before this is known, so on an error
    // it may already have had records, even from the failing row.
    if (!read.error.empty() || read.records != 1) {
      end.malformed = true;
      end.error = !read.error.empty() ? read.error
                                      : fmt::format("{} row {}: its line holds no run", path, row);
      break;
    }
  }
  // After a break the status is still SQLITE_ROW, but the error is set by then; the status counts
  // only when the loop ran out by itself.
  if (end.error.empty() && status != SQLITE_DONE)
    end.error = sqlite_error(db, fmt::format("{}: cannot read", path));
  sqlite3_finalize(rows);
  sqlite3_close(db);
  return end;
}

Result<std::vector<std::pair<std::string, std::string>>> read_sqlite_meta(const std::string& path) {
  Result<sqlite3*> opened = open_runs(path);
  if (!opened)
    return std::move(opened).failure();
  sqlite3* db = *opened;
  std::vector<std::pair<std::string, std::string>> meta;
  sqlite3_stmt* rows = nullptr;
  // Only the table runs has been checked so far. A database without a table meta gives an empty
  // list, not a failure.
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM meta ORDER BY key", -1, &rows, nullptr) ==
      SQLITE_OK)
    while (sqlite3_step(rows) == SQLITE_ROW) {
      const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
      meta.emplace_back(key != nullptr ? key : "", value != nullptr ? value : "");
    }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  return meta;
}

ReadEnd read_results_file(const std::string& path, const RecordSink& sink, std::uint64_t up_to,
                          const HeaderSink& headers) {
  // The limit up_to applies to JSON lines alone; a database is read whole.
  if (!is_sqlite_path(path))
    return read_records_file(path, sink, nullptr, up_to, headers);
  ReadEnd end = read_sqlite_runs(path, sink);
  // Without a header sink the meta table is not needed, and the second opening of the database is
  // saved.
  if (!end.error.empty() || !headers)
    return end;
  const auto meta = read_sqlite_meta(path);
  if (!meta) {
    end.error = meta.failure().message;
    return end;
  }
  // Other keys are passed over, and so is a header whose value does not parse. The sink gets the
  // headers after all the runs, and the position 0 is what places them before the first one.
  for (const auto& [key, value] : *meta)
    if (key.starts_with("sweep_header"))
      if (Result<SweepHeader> header = parse_header(value))
        headers(std::move(*header), 0);
  return end;
}

} // namespace zun::results
