// The one results module: run records read and written as JSON lines (old lines without the newer
// fields included, a torn last line tolerated), the case key and its order, and the summary with
// its one percentile rule.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sweep/record_fields.hpp"
#include "sweep/results.hpp"
#include "sweep/summary.hpp"

using namespace zun::results;

namespace {

// Parses the text from memory under the source name "runs.jsonl". The expected errors below start
// with that name and a line number counted from 1, so changing it here breaks them.
Results read_text(const std::string& text) {
  std::istringstream input(text);
  return read_results(input, "runs.jsonl");
}

// The shortest record these tests treat as complete: no solver, seed or fuel. It carries no line
// feed, so each test decides whether the line is ended, and the torn-line test can cut it at a
// byte offset.
const std::string good_line =
    R"({"outcome": "solved", "num_variables": 10, "clauses_per_thousand_variables": 4200, "wall_seconds": 0.5})";

// Yields 64 lower-case digits, two per byte, lowest byte first: 255 starts "ff00" and 256 starts
// "0001". Text order and number order therefore disagree, which the case order test relies on.
std::string hex_seed(unsigned long long k) {
  // k little-endian in bytes 0 to 7, as --seeds writes decimal seeds.
  std::string hex;
  // The byte < 8 test also guards the shift: from byte 8 on it would be 64 bits or more, which is
  // undefined for a 64-bit value.
  for (int byte = 0; byte < 32; ++byte)
    hex += fmt::format("{:02x}", byte < 8 ? (k >> (8 * byte)) & 0xff : 0);
  return hex;
}

} // namespace

TEST(ReadResults, TakesOptionalFieldsAsAbsentAndIgnoresUnknownOnes) {
  const Results results = read_text(
      "\n" + good_line + "\n  \n" +
      R"({"outcome": "fuel_exhausted", "num_variables": 10, "clauses_per_thousand_variables": 4200, )"
      R"("wall_seconds": 2, "fuel_used": 99, "fuel_remaining": null, "signature": 5, "memory": null, )"
      R"("seed": "255", "added_later": [1, 2]})"
      "\n");
  ASSERT_EQ(results.error, "");
  ASSERT_EQ(results.runs.size(), 2u);
  EXPECT_TRUE(results.runs[0].solved());
  EXPECT_EQ(results.runs[0].fuel_used, std::nullopt);
  EXPECT_EQ(results.runs[1].outcome, Outcome::fuel_exhausted);
  EXPECT_EQ(results.runs[1].fuel_used, 99u);
  EXPECT_EQ(results.runs[1].fuel_remaining, std::nullopt);
  EXPECT_EQ(results.runs[1].memory, std::nullopt);
  EXPECT_EQ(results.runs[1].seed, "255");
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
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "portfolio": 4})",
       "field \"portfolio\": expected an object {workers, worker, seed, cpu_seconds}, found 4"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "portfolio": {"workers": 2, "worker": 2, "seed": ")" +
           hex_seed(1) + R"(", "cpu_seconds": 1}})",
       "field \"portfolio\": worker 2 of 2 workers"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "portfolio": {"workers": 0, "worker": 0, "seed": ")" +
           hex_seed(1) + R"(", "cpu_seconds": 1}})",
       "field \"portfolio\": worker 0 of 0 workers"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "portfolio": {"workers": 2, "worker": 1, "seed": "01", "cpu_seconds": 1}})",
       "field \"portfolio\": its seed is not 64 lower-case hex digits"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "portfolio": {"workers": 2, "worker": 1, "seed": ")" +
           hex_seed(1) + R"("}})",
       "missing field \"cpu_seconds\""},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "restarts": [3]})",
       "field \"restarts\": expected an object {runs, seed, cpu_seconds, fuel_limit}"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "restarts": {"runs": 0, "seed": ")" +
           hex_seed(1) + R"(", "cpu_seconds": 1}})",
       "field \"restarts\": 0 runs"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "restarts": {"runs": 2, "seed": "1", "cpu_seconds": 1}})",
       "field \"restarts\": its seed is not 64 lower-case hex digits"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "restarts": {"runs": 2, "seed": ")" +
           hex_seed(1) + R"(", "cpu_seconds": 1, "fuel_limit": -5}})",
       "field \"restarts\": expected a fuel_limit of a signed 64-bit integer at or above 0, found "
       "-5"},
      {R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "restarts": {"runs": 2, "seed": ")" +
           hex_seed(1) + R"(", "cpu_seconds": 1, "fuel_limit": 9223372036854775808}})",
       "field \"restarts\": expected a fuel_limit of a signed 64-bit integer at or above 0"},
  };
  for (const Case& c : cases) {
    const Results results = read_text(good_line + "\n" + c.line + "\n" + good_line);
    EXPECT_NE(results.error.find(c.error), std::string::npos)
        << c.line << "\n -> " << results.error;
    EXPECT_TRUE(results.runs.empty()) << c.line;
  }
}

// What the record table does not allow is refused, naming the line and what is wrong: a reader
// that took these would count a run that never was, or under another case.
TEST(ReadResults, RefusesWhatTheRecordTableDoesNotAllow) {
  const std::string base =
      R"("num_variables": 4, "clauses_per_thousand_variables": 1, "wall_seconds": 1)";
  auto with = [&base](const std::string& fields) { return "{" + base + ", " + fields + "}"; };
  struct Case {
    std::string line;
    std::string error; // "" : the line reads
  };
  const std::string big_name(4097, 'n');
  const Case cases[] = {
      {with(R"("outcome": "pwned")"),
       "runs.jsonl:2: field \"outcome\": 'pwned' is no outcome (one of solved, unsatisfiable"},
      {with(R"("outcome": "solved", "outcome": "wrong")"),
       "runs.jsonl:2: the key \"outcome\" appears twice in one object"},
      {with(R"("outcome": "solved", "memory": {"max": 1, "max": 2})"),
       "the key \"max\" appears twice"},
      {with(R"("outcome": "solved", "seed": "01")"), "field \"seed\": '01' is no seed"},
      {with(R"("outcome": "solved", "seed": "00ff")"), "field \"seed\": '00ff' is no seed"},
      {with(R"("outcome": "solved", "seed": "18446744073709551616")"), "is no seed"},
      {with(R"("outcome": "solved", "seed": -1)"), "field \"seed\": expected a text"},
      {with(R"("outcome": "solved", "seed": "18446744073709551615")"), ""},
      {with(R"("outcome": "solved", "seed": "0")"), ""},
      {with(R"("outcome": "solved", "seed": 7)"), ""},
      {with(R"("outcome": "solved", "solution": "2222")"),
       "field \"solution\": byte 1 is '2', not '0', '1' or '?'"},
      {with(R"("outcome": "solved", "solution": "01?1")"), ""},
      {with(R"("outcome": "solved", "solver": "")"), "field \"solver\": an empty name"},
      {with(R"("outcome": "solved", "solver": "a\u0007b")"),
       "field \"solver\": a name with a control character"},
      {with(R"("outcome": "solved", "solver": ")" + big_name + "\""),
       "field \"solver\": 4097 bytes, more than the 4096 it may hold"},
      {with(R"("outcome": "solved", "solver": ")" + big_name.substr(1) + "\""), ""},
      {with(R"("outcome": "solved", "instance_sha256": "abc")"),
       "field \"instance_sha256\": expected 64 lower-case hex digits"},
      {with(R"("outcome": "solved", "plugin_sha256": ")" + std::string(64, 'A') + "\""),
       "field \"plugin_sha256\": expected 64 lower-case hex digits"},
      {with(R"("outcome": "solved", "instance": ")" + std::string(4097, 'p') + "\""),
       "field \"instance\": 4097 bytes"},
      {with(R"("outcome": "solved", "zun_version": "1\n")"),
       "field \"zun_version\": a name with a control character"},
      {with(R"("outcome": "solved", "abi_version": 4294967296)"),
       "field \"abi_version\": expected an unsigned integer in range"},
  };
  for (const Case& c : cases) {
    const Results results = read_text(good_line + "\n" + c.line + "\n");
    if (c.error.empty()) {
      EXPECT_EQ(results.error, "") << c.line.substr(0, 200);
      EXPECT_EQ(results.runs.size(), 2u) << c.line.substr(0, 200);
    } else {
      EXPECT_NE(results.error.find(c.error), std::string::npos)
          << c.line.substr(0, 200) << "\n -> " << results.error.substr(0, 300);
      EXPECT_TRUE(results.runs.empty());
    }
  }
}

// Every name a results file may hold reads as its outcome, and is written back the same; the
// verdict and column of each come from the one table.
TEST(ReadResults, EveryOutcomeNameReadsAndWritesBack) {
  for (const OutcomeRow& row : outcome_table) {
    const Results results = read_text(fmt::format(
        R"({{"outcome": "{}", "num_variables": 1, "clauses_per_thousand_variables": 1, "wall_seconds": 1}})",
        row.name));
    ASSERT_EQ(results.error, "") << row.name;
    EXPECT_EQ(results.runs.at(0).outcome, row.outcome);
    EXPECT_NE(record_line(results.runs[0]).find(fmt::format(R"("outcome":"{}")", row.name)),
              std::string::npos);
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
  // The count is 2^64 - 1, so multiplying it by 1000 would wrap around in 64 bits. The reader has
  // to refuse it instead of storing a small, plausible density.
  const Results dense = read_text(
      R"({"outcome": "solved", "num_variables": 1, "num_clauses": 18446744073709551615, "wall_seconds": 0.5})");
  EXPECT_NE(dense.error.find(
                "runs.jsonl:1: num_clauses 18446744073709551615 over num_variables 1 is too dense"),
            std::string::npos)
      << dense.error;
}

TEST(ReadResults, ALineOfAnOlderZunReadsWithTheNewFieldsAbsent) {
  // A line as zun bench wrote it before records named their solver, times and provenance.
  const Results results = read_text(
      R"({"outcome": "solved", "instance": "generated: seed 00 variables 50", "plugin": "/p.so", )"
      R"("hyperparameters": null, "num_variables": 50, "num_clauses": 150, "saves": 2, )"
      R"("malformed_saves": 0, "solution": "0101", "unsatisfied_clauses": 0, "unsatisfiable": false, )"
      R"("fuel_budget": 100, "fuel_used": 40, "fuel_remaining": 60, "signature": 9, )"
      R"("memory": {"current": 0, "total": 10, "max": 8}, "wall_seconds": 0.1, "call_seconds": 0.05, )"
      R"("seed": ")" +
      hex_seed(3) + R"(", "clauses_per_thousand_variables": 3000})");
  ASSERT_EQ(results.error, "");
  const RunRecord& run = results.runs.at(0);
  // The line names no solver, and the reader fills in "vorant", so old runs group with new ones of
  // that solver.
  EXPECT_EQ(run.solver, "vorant");
  EXPECT_TRUE(run.generated());
  EXPECT_EQ(run.cpu_seconds, std::nullopt);
  EXPECT_EQ(run.timeout, std::nullopt);
  EXPECT_EQ(run.zun_version, std::nullopt);
  EXPECT_EQ(run.portfolio, std::nullopt);
  EXPECT_EQ(run.workers(), 1u); // one run on the case's seed
  const auto key = case_key(run);
  ASSERT_TRUE(key);
  // The "generated: ..." text of the instance field stays out of the key. Path and hash are empty,
  // and the size, density and seed identify the case.
  EXPECT_EQ(*key, (CaseKey{"vorant", "", "", 50, 3000, hex_seed(3)}));
}

// A sequence's fuel limit: a number, null (none: the timeout ended it) or absent (a line written
// before records named it), each written back as it was read, so a merge never claims a limit
// an older line did not state.
TEST(ReadResults, ARestartsFuelLimitIsANumberNullOrNotRecorded) {
  struct Case {
    std::string limit; // the member as written, or "" for none
    bool recorded;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {R"(, "fuel_limit": 9223372036854775807)", true, 9223372036854775807},
      {R"(, "fuel_limit": 0)", true, 0},
      {R"(, "fuel_limit": null)", true, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string line =
        R"({"outcome": "solved", "num_variables": 3, "clauses_per_thousand_variables": 1, "wall_seconds": 1, "restarts": {"runs": 2, "seed": ")" +
        hex_seed(1) + R"(", "cpu_seconds": 1)" + c.limit + "}}";
    const Results results = read_text(line);
    ASSERT_EQ(results.error, "") << line;
    const RestartsRun& restarts = *results.runs.at(0).restarts;
    EXPECT_EQ(restarts.fuel_limit_recorded, c.recorded) << line;
    EXPECT_EQ(restarts.fuel_limit, c.value) << line;
    const std::string written = record_line(results.runs.at(0));
    EXPECT_EQ(written.find("fuel_limit") != std::string::npos, c.recorded) << written;
    EXPECT_EQ(read_text(written).runs.at(0).restarts->fuel_limit, c.value) << written;
  }
}
// Every field written reads back as it was, and the line is one line.
TEST(WriteRecord, EveryFieldRoundTrips) {
  RunRecord record;
  record.outcome = Outcome::wrong;
  record.solver = "minisat";
  record.instance = "sets/a\nb.cnf";
  record.instance_sha256 = std::string(64, 'a');
  record.family = "sets";
  record.plugin = "/lib/libvorant.so";
  record.plugin_sha256 = std::string(64, 'b');
  record.zun_version = "0.1.0";
  record.hyperparameters_recorded = true;
  record.hyperparameters = R"({"max_fuel": 3})";
  record.seed = hex_seed(7);
  record.num_variables = 4;
  record.num_clauses = 9;
  record.saves = 3;
  record.malformed_saves = 1;
  record.solution = "0110";
  record.unsatisfied_clauses = 2;
  record.unsatisfiable = true;
  record.fuel_budget = 1000;
  record.fuel_used = 1001;
  record.fuel_remaining = -1;
  record.signature = 18446744073709551615u;
  record.memory = MemoryCounters{1, 2, 3};
  record.wall_seconds = 1.25;
  record.call_seconds = 1;
  record.cpu_seconds = 0.75;
  record.max_rss_bytes = 4096;
  record.timeout = 60;
  record.error = "model fails clause 3";
  record.signal = 9;
  record.signal_name = "Killed";
  record.exit_status = 10;
  record.plugin_stdout = "s SATISFIABLE\n";
  record.plugin_stderr = "fault at 0x0\n";
  record.abi_version = 2;
  record.path = "dense";
  record.max_flips = 500;
  record.search_fuel_budget = 1e9;
  record.search_fuel_budget_source = "default";
  record.density_recorded = true;
  record.clauses_per_thousand_variables = 2250;
  record.portfolio = PortfolioRun{15, 14, hex_seed(21), 33.5};
  record.restarts = RestartsRun{4, hex_seed(35), 12.5, true, 5000};
  const std::string line = record_line(record);
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  for (const RecordField& field : record_fields) // the writer follows the table
    EXPECT_NE(line.find("\"" + std::string(field.name) + "\":"), std::string::npos) << field.name;
  const Results results = read_text(line);
  ASSERT_EQ(results.error, "");
  const RunRecord& back = results.runs.at(0);
  EXPECT_EQ(record_line(back), line);
  EXPECT_EQ(back.instance, record.instance);
  EXPECT_EQ(back.fuel_remaining, -1);
  EXPECT_EQ(back.memory->max, 3);
  ASSERT_TRUE(back.portfolio);
  EXPECT_EQ(back.portfolio->worker, 14u);
  EXPECT_EQ(back.portfolio->seed, hex_seed(21));
  EXPECT_EQ(back.workers(), 15u);
  ASSERT_TRUE(back.restarts);
  EXPECT_EQ(back.restarts->runs, 4u);
  EXPECT_EQ(back.restarts->seed, hex_seed(35));
  EXPECT_EQ(back.restarts->fuel_limit, 5000);
  EXPECT_FALSE(back.generated()); // a file case: its key is path and SHA-256, not a difficulty
  EXPECT_EQ(*case_key(back),
            (CaseKey{"minisat", "sets/a\nb.cnf", std::string(64, 'a'), 0, 0, hex_seed(7)}));
}

// A plug-in's error text has no bound of its own: the writer keeps what the reader takes back, so
// a long one never makes a results file unreadable.
TEST(WriteRecord, TextsFromOutsideAreCutToWhatTheReaderTakes) {
  RunRecord record;
  record.outcome = Outcome::plugin_error;
  record.num_variables = 1;
  record.density_recorded = true;
  record.error = "start" + std::string(3 * written_text_bytes, 'e');
  record.plugin_stdout = std::string(2 * written_text_bytes, 'o') + "end";
  const Results back = read_text(record_line(record));
  ASSERT_EQ(back.error, "");
  EXPECT_EQ(back.runs.at(0).error->size(), written_text_bytes);
  EXPECT_EQ(back.runs[0].error->substr(0, 5), "start");
  EXPECT_EQ(back.runs[0].plugin_stdout->size(), written_text_bytes);
  EXPECT_TRUE(back.runs[0].plugin_stdout->ends_with("end")); // an output's end says most
}

TEST(ReadRecords, ATornLastLineIsDroppedAndAWholeOneWithoutNewlineKept) {
  const std::string whole = good_line + "\n" + good_line + "\n";
  // Thirty bytes end inside the name "num_variables", so the piece cannot parse as JSON.
  const std::string cut = good_line.substr(0, 30);
  std::uint64_t records = 0;
  auto count = [&records](RunRecord&&, std::string_view, std::uint64_t) { ++records; };
  // The joined string lives until the end of this statement. The callback must not keep the views
  // it is given, and this one just counts.
  ReadEnd end = read_records(std::string_view(whole + cut), "runs", count);
  EXPECT_EQ(end.error, "");
  EXPECT_EQ(records, 2u);
  // The valid and dropped bytes add up to the whole input. Cutting the file at valid_bytes leaves
  // whole records, here ending in a line feed, which is why needs_newline is false.
  EXPECT_EQ(end.valid_bytes, whole.size());
  EXPECT_EQ(end.dropped_bytes, cut.size());
  EXPECT_EQ(end.dropped_line, 3u);
  EXPECT_FALSE(end.needs_newline);
  EXPECT_NE(dropped_note("runs", end).find("runs:3: dropped a half-written last line"),
            std::string::npos);

  // The callback adds to this same counter by reference, so it has to start again from zero.
  records = 0;
  end = read_records(std::string_view(whole + good_line), "runs", count);
  EXPECT_EQ(records, 3u);
  EXPECT_EQ(end.valid_bytes, whole.size() + good_line.size());
  // The last record is complete but not ended. Whoever appends next must write a line feed first,
  // or two records would share one line.
  EXPECT_TRUE(end.needs_newline);
  EXPECT_EQ(dropped_note("runs", end), "");

  // A damaged line before the last is an error, not a tail.
  end = read_records(std::string_view(good_line + "\n{\"outcome\"\n" + good_line + "\n"), "runs",
                     count);
  EXPECT_TRUE(end.malformed);
  EXPECT_NE(end.error.find("runs:2: invalid JSON"), std::string::npos) << end.error;
}

TEST(ReadRecords, ALineWithoutEndIsRefusedOnceOverTheBound) {
  // A source of endless bytes without a line feed, like /dev/zero.
  std::uint64_t given = 0;
  // The source never reports an end, so the length bound is the one thing that stops this read.
  const ReadEnd end = read_records(
      [&given](char* buffer, std::size_t size) {
        std::memset(buffer, 'x', size);
        given += size;
        return size;
      },
      "zero", [](RunRecord&&, std::string_view, std::uint64_t) {});
  EXPECT_TRUE(end.malformed);
  EXPECT_NE(end.error.find("zero:1: a line longer than"), std::string::npos) << end.error;
  // The source counts whole buffers, so the reader may overshoot the bound by up to 65536 bytes.
  // The limit shows that it stops instead of collecting input without end.
  EXPECT_LE(given, max_line_bytes + (1 << 16));
}

TEST(ReadRecords, AFileIsReadOnlyWhenItIsARegularOne) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::string folder = ::testing::TempDir() + "results_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string fifo = folder + "/fifo.jsonl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Starts false so that the true expected after the FIFO proves the call set it.
  bool exists = false;
  auto ignore = [](RunRecord&&, std::string_view, std::uint64_t) {};
  // A FIFO without a writer would block a reader for ever; a folder is no file either.
  EXPECT_NE(read_records_file(fifo, ignore, &exists).error.find("not a regular file"),
            std::string::npos);
  EXPECT_TRUE(exists);
  EXPECT_NE(read_records_file(folder, ignore, &exists).error.find("not a regular file"),
            std::string::npos);
  // With the third argument a missing file is no error and is told through the flag. Without it,
  // as in the last call, the same path gives "cannot read".
  EXPECT_EQ(read_records_file(folder + "/absent", ignore, &exists).error, "");
  EXPECT_FALSE(exists);
  EXPECT_NE(read_records_file(folder + "/absent", ignore).error.find("cannot read"),
            std::string::npos);
  // mkfifo fails on a path that exists, so a repeat of this test in the same process needs the
  // folder gone.
  std::filesystem::remove_all(folder);
}

// A merge reads each shard as it was when listed: a line being appended then is a torn last line,
// and nothing after it is read.
TEST(ReadRecords, AFileIsReadUpToTheBytesGiven) {
  const std::string path = ::testing::TempDir() + "upto_" + std::to_string(getpid()) + ".jsonl";
  std::ofstream(path) << good_line << "\n" << good_line << "\n" << good_line << "\n";
  std::uint64_t records = 0;
  auto count = [&records](RunRecord&&, std::string_view, std::uint64_t) { ++records; };
  const ReadEnd end = read_records_file(path, count, nullptr, good_line.size() + 1 + 20);
  EXPECT_EQ(end.error, "");
  EXPECT_EQ(records, 1u);
  EXPECT_EQ(end.dropped_bytes, 20u);
  EXPECT_EQ(end.dropped_line, 2u);
  records = 0;
  EXPECT_EQ(read_records_file(path, count).records, 3u);
  std::filesystem::remove(path);
}

TEST(CaseOrder, SolverThenDifficultiesBeforeFilesThenSeedAsALittleEndianNumber) {
  // As text, "ff00..." sorts after "0001...". Seed 255 comes before 256 only if the digits are
  // compared as a little-endian number.
  const CaseKey low{"vorant", "", "", 100, 4000, hex_seed(255)};
  const CaseKey high{"vorant", "", "", 100, 4000, hex_seed(256)};
  EXPECT_TRUE(case_before(low, high));
  EXPECT_FALSE(case_before(high, low));
  // A key is not before itself: the order is strict, as std::sort demands of a comparison.
  EXPECT_FALSE(case_before(low, low));
  // The larger seed is on the smaller side here, and the larger density in the next check, so each
  // shows that the earlier field decides: size, then density, then seed.
  EXPECT_TRUE(case_before({"vorant", "", "", 100, 4000, hex_seed(9)},
                          {"vorant", "", "", 100, 4001, hex_seed(0)}));
  EXPECT_TRUE(case_before({"vorant", "", "", 99, 5000, hex_seed(9)},
                          {"vorant", "", "", 100, 4000, hex_seed(0)}));
  // A file's size and density are 0 in its key. Compared as plain numbers they would put it before
  // every difficulty, so the order has to tell files apart first.
  const CaseKey file{"vorant", "a.cnf", std::string(64, 'f'), 0, 0, hex_seed(0)};
  EXPECT_TRUE(case_before(high, file));
  EXPECT_TRUE(case_before({"cadical", "z.cnf", std::string(64, 'f'), 0, 0, hex_seed(5)}, low));
  // The hashes run the other way round, 'f' against '0', so it is the path that decides.
  EXPECT_TRUE(case_before(file, {"vorant", "b.cnf", std::string(64, '0'), 0, 0, hex_seed(0)}));
}

namespace {

// One record as a line without its line feed. The extra text goes in unchanged before the closing
// brace, so it must begin with a comma. Size, density and seed are fixed, so runs of different
// solvers are runs on the same instance, which the test of wrong claims needs.
std::string run(const char* solver, const char* outcome, double wall,
                const std::string& extra = "") {
  return fmt::format(R"({{"outcome": "{}", "solver": "{}", "num_variables": 50, "seed": "{}", )"
                     R"("clauses_per_thousand_variables": 3000, "wall_seconds": {}{}}})",
                     outcome, solver, hex_seed(1), wall, extra);
}

// EXPECT is used because ASSERT returns without a value and does not compile in a function that
// returns one. The move is explicit since a returned member is otherwise copied.
std::vector<RunRecord> runs_of(const std::string& text) {
  Results results = read_text(text);
  EXPECT_EQ(results.error, "");
  return std::move(results.runs);
}

} // namespace

// Ten runs with wall times 1..10 (in a shuffled order): nearest-rank median 5, 90th percentile
// 9; fuel over the runs that report it; peak memory the largest max; outcomes counted.
TEST(Summary, NearestRankPercentilesAndCounts) {
  const double walls[] = {7, 2, 10, 4, 1, 9, 3, 8, 6, 5};
  const char* outcomes[] = {"solved",         "solved",    "crashed", "solved", "fuel_exhausted",
                            "fuel_exhausted", "timed_out", "solved",  "solved", "unsolved"};
  std::string text;
  for (int i = 0; i < 10; ++i) {
    const bool counted =
        std::string(outcomes[i]) != "crashed" && std::string(outcomes[i]) != "timed_out";
    text += run("vorant", outcomes[i], walls[i],
                counted ? fmt::format(R"(, "fuel_used": {}, "memory": {{"current": 0, "total": )"
                                      R"(9, "max": {}}})",
                                      100 * (i + 1), 1000 + i)
                        : "") +
            "\n";
  }
  const std::vector<SummaryRow> rows = summarize_runs(runs_of(text));
  ASSERT_EQ(rows.size(), 1u);
  const SummaryRow& row = rows[0];
  EXPECT_EQ(row.runs, 10u);
  EXPECT_EQ(row.count(Column::solved), 5u);
  EXPECT_EQ(row.count(Column::fuel_exhausted), 2u);
  EXPECT_EQ(row.count(Column::crashed), 1u);
  EXPECT_EQ(row.count(Column::timed_out), 1u);
  EXPECT_EQ(row.count(Column::unsolved), 1u);
  EXPECT_EQ(row.median_wall_seconds, 5);
  EXPECT_EQ(row.p90_wall_seconds, 9);
  // Fuel of the eight runs that report it: 100, 200, 400, 500, 600, 800, 900, 1000.
  EXPECT_EQ(row.median_fuel_used, 500u);
  EXPECT_EQ(row.p90_fuel_used, 1000u);
  EXPECT_EQ(row.peak_memory, 1009);
  EXPECT_EQ(row.par2_seconds, std::nullopt); // no run had a timeout
  const std::string table = summary_table(rows);
  EXPECT_NE(table.find("solver  variables  clauses/1000  runs  solved"), std::string::npos)
      << table;
  EXPECT_NE(table.find("50.0%"), std::string::npos) << table;
  EXPECT_EQ(summary_table({}), "no runs\n");
}

// PAR-2 takes the wall time of every run solved or proved, 2 x timeout for the rest; a claim of
// unsatisfiability on an instance another run solved is wrong, and not an answer.
TEST(Summary, Par2AndWrongClaimsPerSolver) {
  const std::string timeout = R"(, "timeout": 10)";
  const std::vector<RunRecord> runs = runs_of(
      run("vorant", "solved", 1, timeout) + "\n" + run("liar", "unsatisfiable", 2, timeout) + "\n" +
      run("liar", "wrong", 3, timeout) + "\n" + run("slow", "timed_out", 10, timeout) + "\n" +
      run("slow", "solved", 4, timeout) + "\n" + run("untimed", "solved", 4) + "\n");
  const std::vector<SummaryRow> rows = summarize_runs(runs);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].solver, "liar");
  EXPECT_EQ(rows[0].count(Column::wrong), 2u);
  EXPECT_EQ(rows[0].count(Column::unsatisfiable), 0u);
  EXPECT_DOUBLE_EQ(*rows[0].par2_seconds, 20);
  EXPECT_EQ(rows[1].solver, "slow");
  EXPECT_DOUBLE_EQ(*rows[1].par2_seconds, (20 + 4) / 2.0);
  EXPECT_EQ(rows[2].solver, "untimed");
  EXPECT_EQ(rows[2].par2_seconds, std::nullopt);
  EXPECT_DOUBLE_EQ(*rows[3].par2_seconds, 1);

  // Files of the same size are told apart by their bytes, or by their paths where a record
  // (zun solve --json) has no SHA-256: solving one refutes no claim on another.
  const auto file_run = [](const char* outcome, const char* path) {
    return fmt::format(R"({{"outcome": "{}", "instance": "{}", "num_variables": 50, )"
                       R"("num_clauses": 218, "wall_seconds": 1}})",
                       outcome, path) +
           "\n";
  };
  const std::vector<SummaryRow> files = summarize_runs(
      runs_of(file_run("solved", "uf50-01.cnf") + file_run("unsatisfiable", "uuf50-01.cnf") +
              file_run("unsatisfiable", "uf50-01.cnf")));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].count(Column::unsatisfiable), 1u);
  EXPECT_EQ(files[0].count(Column::wrong), 1u);

  // A claim on an instance nobody solved stands.
  const std::vector<SummaryRow> alone =
      summarize_runs(runs_of(run("honest", "unsatisfiable", 2, timeout) + "\n"));
  EXPECT_EQ(alone[0].count(Column::unsatisfiable), 1u);
  EXPECT_EQ(alone[0].count(Column::wrong), 0u);
  EXPECT_DOUBLE_EQ(*alone[0].par2_seconds, 2);
}

// The totals are gathered run by run: a claim read before the run that solves its instance is
// found wrong all the same, and its PAR-2 share turns from its wall time to twice its timeout.
TEST(Summary, AClaimBeforeTheSolvingRunIsWrongAllTheSame) {
  const std::string timeout = R"(, "timeout": 10)";
  const std::string claim = run("liar", "unsatisfiable", 2, timeout) + "\n";
  const std::string solve = run("vorant", "solved", 1, timeout) + "\n";
  for (const std::string& text : {claim + solve, solve + claim}) {
    SummaryTotals totals;
    for (const RunRecord& record : runs_of(text))
      totals.add(record);
    const std::vector<SummaryRow> rows = totals.rows();
    ASSERT_EQ(rows.size(), 2u) << text;
    EXPECT_EQ(rows[0].solver, "liar");
    EXPECT_EQ(rows[0].count(Column::wrong), 1u) << text;
    EXPECT_EQ(rows[0].count(Column::unsatisfiable), 0u) << text;
    EXPECT_DOUBLE_EQ(*rows[0].par2_seconds, 20) << text;
    EXPECT_EQ(totals.runs(), 2u);
  }
}

// Every run lands in one column, so the columns add up to the runs; the rate is of runs decided
// (solved or proved unsatisfiable), so a solver that proves an UNSAT family is not at 0 %.
TEST(Summary, EveryOutcomeHasItsColumnAndTheRateIsDecidedOverRuns) {
  std::string text;
  for (const OutcomeRow& row : outcome_table)
    text += run("mixed", std::string(row.name).c_str(), 1) + "\n";
  // On another instance than the mixed solver's model: a claim there would be wrong.
  std::string proofs = run("prover", "unsatisfiable", 1) + "\n" + run("prover", "unsatisfiable", 2);
  for (std::size_t at; (at = proofs.find(hex_seed(1))) != std::string::npos;)
    proofs.replace(at, 64, hex_seed(2));
  text += proofs + "\n";
  const std::vector<SummaryRow> rows = summarize_runs(runs_of(text));
  ASSERT_EQ(rows.size(), 2u);
  const SummaryRow& mixed = rows[0];
  std::uint64_t sum = 0;
  for (const std::uint64_t count : mixed.counts)
    sum += count;
  EXPECT_EQ(sum, mixed.runs);
  EXPECT_EQ(mixed.runs, outcome_table.size());
  EXPECT_EQ(mixed.count(Column::solver_error), 2u);  // solver_error and plugin_error
  EXPECT_EQ(mixed.count(Column::invalid_input), 2u); // invalid_input and invalid_challenge
  EXPECT_EQ(mixed.with(Verdict::failed), 6u);
  EXPECT_EQ(rows[1].solver, "prover");
  EXPECT_DOUBLE_EQ(rows[1].decided_rate(), 1.0);
  const std::string table = summary_table(rows);
  for (const ColumnRow& column : column_table)
    EXPECT_NE(table.find(std::string(column.head)), std::string::npos) << column.head;
  EXPECT_NE(table.find("100.0%"), std::string::npos) << table;
}

// A solver that failed on every run of a row, or on more than a tenth, is named on one line with
// the count and the first error; one failure in ten runs is not.
TEST(Summary, FailureWarningsNameSolverFamilyCountAndFirstError) {
  std::string text;
  for (int i = 0; i < 3; ++i)
    text += run("cadical", "solver_error", 1,
                fmt::format(R"(, "error": "it exited with status 1 without an answer {}")", i)) +
            "\n";
  for (int i = 0; i < 9; ++i)
    text += run("steady", "solved", 1) + "\n";
  text += run("steady", "crashed", 1) + "\n";
  for (int i = 0; i < 8; ++i)
    text += run("shaky", "solved", 1) + "\n";
  text += run("shaky", "out_of_memory", 1, R"(, "error": "no room")") + "\n" +
          run("shaky", "timed_out", 1) + "\n" + run("shaky", "invalid_input", 1) + "\n";
  // A wrong answer is said whatever its share: one claim on an instance another run solved.
  text += run("liar", "unsatisfiable", 1) + "\n";
  for (int i = 0; i < 20; ++i)
    text += run("liar", "unsolved", 1) + "\n";
  const std::vector<std::string> lines = failure_warnings(summarize_runs(runs_of(text)));
  ASSERT_EQ(lines.size(), 3u) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_EQ(lines[0], "cadical failed 3 of 3 runs on 50 variables at 3000 clauses per thousand; "
                      "the first: solver_error: it exited with status 1 without an answer 0");
  EXPECT_EQ(lines[1], "liar answered wrong on 1 of 21 runs on 50 variables at 3000 clauses per "
                      "thousand; the first: unsatisfiable, where a model of the instance was "
                      "verified");
  EXPECT_EQ(lines[2], "shaky failed 2 of 11 runs on 50 variables at 3000 clauses per thousand; "
                      "the first: out_of_memory: no room");
}

// The reproducible fields of the table are compared, the measured ones are not.
TEST(Differences, EveryReproducibleFieldAndNoMeasuredOne) {
  RunRecord was;
  was.outcome = Outcome::fuel_exhausted;
  was.num_variables = 3;
  was.fuel_remaining = -5;
  was.abi_version = 1;
  RunRecord now = was;
  now.wall_seconds = 9;
  now.cpu_seconds = 2;
  now.zun_version = "later";
  EXPECT_TRUE(reproducible_differences(was, now).empty());
  now.unsatisfiable = true;
  now.fuel_remaining = 0;
  now.malformed_saves = 1;
  now.unsatisfied_clauses = 2;
  now.num_clauses = 7;
  now.abi_version = 2;
  std::string fields;
  for (const FieldDifference& difference : reproducible_differences(was, now))
    fields += fmt::format("{}: {} -> {}; ", difference.field, difference.was, difference.now);
  EXPECT_EQ(fields, "num_clauses: null -> 7; malformed_saves: null -> 1; unsatisfied_clauses: "
                    "null -> 2; unsatisfiable: false -> true; fuel_remaining: -5 -> 0; "
                    "abi_version: 1 -> 2; ");
}

TEST(Summary, FamiliesBesideDifficultiesAndNamesEscaped) {
  const std::string file =
      R"({"outcome": "solved", "solver": "vorant", "num_variables": 5, "num_clauses": 9, )"
      R"("seed": ")" +
      hex_seed(0) +
      R"(", "wall_seconds": 0.5, "instance": "x.cnf", )"
      R"("instance_sha256": ")" +
      std::string(64, 'c') + R"(", "family": "fam\u001b[2J"})";
  // The file run is given first, yet the difficulty's row must come first in the summary.
  const std::vector<RunRecord> runs = runs_of(file + "\n" + run("vorant", "solved", 1) + "\n");
  const std::vector<SummaryRow> rows = summarize_runs(runs);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].generated);
  // The row keeps the raw escape byte. Escaping belongs to the table, where the byte would
  // otherwise act on the terminal.
  EXPECT_EQ(rows[1].family, "fam\x1b[2J");
  const std::string table = summary_table(rows);
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_NE(table.find("fam\\x1b[2J"), std::string::npos) << table;
  // Searching backwards from position 0 can match only there, so this tests how the table starts.
  // The family column appears here, unlike in the table of the percentile test.
  EXPECT_EQ(table.rfind("solver  family", 0), 0u) << table;

  // Takes the runs and not the summary rows, since each cell shows the outcome and time of single
  // runs.
  const std::string by_instance = instance_table(runs);
  EXPECT_NE(by_instance.find("x.cnf"), std::string::npos) << by_instance;
  EXPECT_NE(by_instance.find("solved 0.500s"), std::string::npos) << by_instance;
}

// A sweep's header is no run: every reader skips it, and a file's reader hands it on with the
// number of runs before it; a line of that form that is malformed is an error like any other.
TEST(SweepHeader, IsReadBesideTheRunsAndRoundTrips) {
  SweepHeader header;
  header.started = "2027-01-04T17:47:36Z";
  header.jobs = 8;
  header.machine = {"Test CPU \"x\"", 16, 32ull << 30};
  header.contender_input = "plain";
  header.solvers = {{"vorant", std::nullopt, std::nullopt},
                    {"cadical", "cadical -q", "cadical 1.9.5"},
                    {"minisat", "run.sh", std::nullopt}};
  const std::string line = header_line(header);
  EXPECT_EQ(line.rfind("{\"sweep\":{\"started\":\"2027-01-04T17:47:36Z\",\"jobs\":8,", 0), 0u)
      << line;
  const zun::Result<SweepHeader> read = parse_header(line);
  ASSERT_TRUE(read.has_value()) << read.failure().message;
  EXPECT_EQ(header_line(*read), line);

  const std::string path =
      (std::filesystem::temp_directory_path() / ("zun_header_" + std::to_string(getpid())))
          .string();
  std::ofstream(path) << good_line << "\n"
                      << line << "\n"
                      << good_line << "\n"
                      << good_line << "\n"
                      << line; // a last line without its line feed
  const Results results = read_results_file(path);
  EXPECT_EQ(results.error, "");
  EXPECT_EQ(results.runs.size(), 3u);
  ASSERT_EQ(results.headers.size(), 2u);
  EXPECT_EQ(results.headers[0].second, 1u);
  EXPECT_EQ(results.headers[1].second, 3u);
  EXPECT_EQ(results.headers[0].first.solvers[1].version, "cadical 1.9.5");
  // The text readers skip it too.
  EXPECT_EQ(read_text(good_line + "\n" + line + "\n").runs.size(), 1u);

  struct Case {
    std::string line, error;
  };
  const Case cases[] = {
      {R"({"sweep": 3})", "runs.jsonl:2: a sweep header holds an object \"sweep\""},
      {R"({"sweep": {"jobs": -1}})", "runs.jsonl:2: the sweep header's \"jobs\" is not a count"},
      {R"({"sweep": {"solvers": [{"name": 5}]}})",
       "runs.jsonl:2: the sweep header's \"name\" is not a text"},
      {R"({"sweep": {}, "sweep": {}})", "runs.jsonl:2: the key \"sweep\" appears twice"},
  };
  for (const Case& c : cases) {
    const Results bad = read_text(good_line + "\n" + c.line + "\n");
    EXPECT_EQ(bad.error.rfind(c.error, 0), 0u) << bad.error;
    EXPECT_TRUE(bad.runs.empty());
  }
  // A record that happens to have a "sweep" field is still a record.
  EXPECT_EQ(read_text(R"({"outcome": "solved", "sweep": 1, "num_variables": 10, )"
                      R"("clauses_per_thousand_variables": 4200, "wall_seconds": 0.5})"
                      "\n")
                .runs.size(),
            1u);
  std::filesystem::remove(path);
}
