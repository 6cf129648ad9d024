// Run records: the one type every results file holds, one JSON line per run, as `zun solve
// --json`, `zun bench --out`, the shards of a Slurm sweep and `zun collect -o` write them. The
// record, the case it answers (its key), the writer of a line and the reader of a file, which
// takes a half-written last line for what a killed writer leaves. The host, the cluster tools and
// the report all read and write records through here, and this depends on nothing of the host.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sweep/digest_set.hpp"
#include "sweep/outcome.hpp"
#include "sweep/sweep_header.hpp"

namespace zun::results {

// The solver of a record that names none: the plug-in.
inline constexpr std::string_view plugin_solver = "vorant";

struct MemoryCounters {
  std::int64_t current = 0; // the plug-in's memory counters at the end of the run
  std::int64_t total = 0;
  std::int64_t max = 0;
};

// A run that was one of a portfolio's (zun bench --portfolio, zun solve --portfolio): workers ran
// on seeds derived from the case's, and the record's other figures (outcome, saves, fuel, times,
// memory) are those of the worker it names, the first to save a solution, or worker 0 when none
// did. Its seed alone repeats that worker's run exactly.
struct PortfolioRun {
  std::uint64_t workers = 1;
  std::uint64_t worker = 0; // below workers
  std::string seed;         // that worker's: 64 hex digits, byte 0 first
  double cpu_seconds = 0;   // user and system time of all the workers together
};

// A run that was the last of a sequence of restarts (zun solve --restarts, zun bench --restarts):
// runs on the seeds of its sequence, one after another, each ended at its flip limit without a
// solution but this one. Its seed alone repeats it exactly; the record's wall_seconds are the
// whole sequence's, its other figures this run's.
struct RestartsRun {
  std::uint64_t runs = 1; // runs of the sequence, this one last
  std::string seed;       // this run's: 64 hex digits, byte 0 first
  double cpu_seconds = 0; // user and system time of all the runs of the sequence
  // The --restart-fuel total the sequence ran under, if any (without one, its end was the
  // timeout); not recorded in lines written before records carried it.
  bool fuel_limit_recorded = false;
  std::optional<std::int64_t> fuel_limit;
};

// One run, field by field as its JSON line has them. Optional fields are absent (or null) in a
// line when the run could not report them or an older tool wrote the line.
struct RunRecord {
  Outcome outcome = Outcome::solved;          // parsed once, by the reader
  std::string solver{plugin_solver};          // "vorant", or a contender's NAME
  std::optional<std::string> instance;        // the instance file's path (or how it was made)
  std::optional<std::string> instance_sha256; // of the file's bytes: set for a file case only
  std::optional<std::string> family;          // the file's folder below the sweep's root
  std::optional<std::string> plugin;          // the plug-in's path
  std::optional<std::string> plugin_sha256;   //   and the SHA-256 of its bytes
  std::optional<std::string> zun_version;     // of the zun that ran it
  std::optional<std::uint32_t> abi_version;   //   and the plug-in ABI it spoke
  bool hyperparameters_recorded = false;      // the line names its hyperparameters (or null)
  std::optional<std::string> hyperparameters; //   and these are they
  std::string seed;                           // as written (a bench case: 64 hex digits)
  std::uint64_t num_variables = 0;
  std::optional<std::uint64_t> num_clauses;
  // A generated case's density as recorded; a formula file's is taken from its counts:
  // 1000 x num_clauses / num_variables, rounded to the nearest.
  bool density_recorded = false;
  std::uint32_t clauses_per_thousand_variables = 0;
  std::optional<std::uint64_t> saves;
  std::optional<std::uint64_t> malformed_saves;
  std::optional<std::string> solution; // the last save as '0'/'1' characters, variable 1 first
  std::optional<std::uint64_t> unsatisfied_clauses;
  bool unsatisfiable = false; // the host refuted the formula (cleaning and unit propagation)
  std::optional<std::int64_t> fuel_budget;
  std::optional<std::uint64_t> fuel_used;
  std::optional<std::int64_t> fuel_remaining;
  std::optional<std::uint64_t> signature;
  std::optional<MemoryCounters> memory;
  double wall_seconds = 0;
  std::optional<double> call_seconds;
  std::optional<double> cpu_seconds;          // user + system time of the worker or contender
  std::optional<std::uint64_t> max_rss_bytes; //   and its peak resident memory
  bool timeout_recorded = false;              // the line names its time limit (or null)
  std::optional<double> timeout;              //   in seconds
  std::optional<std::string> error;
  std::optional<int> signal;
  std::optional<std::string> signal_name;
  std::optional<int> exit_status;
  std::optional<std::string> plugin_stdout;
  std::optional<std::string> plugin_stderr; // a failed run: the end of the plug-in's standard
                                            // error (its fault report, say), at most 4 KiB
  // What the bundled solver derived before its search (zun solve): its path ("dense" or
  // "sparse"), its flip limit, the fuel budget it sized that by, and where the budget came from
  // ("default" or the hyperparameter key).
  std::optional<std::string> path;
  std::optional<std::uint64_t> max_flips;
  std::optional<double> search_fuel_budget;
  std::optional<std::string> search_fuel_budget_source;
  std::optional<PortfolioRun> portfolio; // absent: one run on the case's own seed
  std::optional<RestartsRun> restarts;   // absent: the run was not restarted on other seeds

  bool solved() const { return outcome == Outcome::solved; }
  // The run proved the formula unsatisfiable: a contender's claim, or the host's refutation.
  bool proved_unsatisfiable() const {
    return outcome == Outcome::unsatisfiable || (unsatisfiable && !solved());
  }
  // A case of generated instances (its difficulty is part of its key) rather than of a file.
  bool generated() const { return !instance_sha256 && density_recorded; }
  // The workers the run took: a portfolio's, else one.
  std::uint64_t workers() const { return portfolio ? portfolio->workers : 1; }
};

// The record on one line of JSON (invalid UTF-8 in outside texts replaced), without the newline.
// Fields in the order of the record table (record_fields.hpp); the optional ones that are unknown
// are written null or left out. An error or a plug-in output is cut to the table's bound.
std::string record_line(const RunRecord& record);

// A reproducible field (record_fields.hpp) in which two runs of one case differ, with its values
// as messages show them ("null" when absent, a long text by its start and length).
struct FieldDifference {
  std::string field; // a member of an object by its path: "memory.max"
  std::string was;
  std::string now;
};
// Every one: none when `now` reproduces `was`.
std::vector<FieldDifference> reproducible_differences(const RunRecord& was, const RunRecord& now);

// The case a record answers: solver, instance (a file by path and SHA-256 of its bytes, or a
// generated difficulty) and seed. A resumed sweep skips the cases its file holds, a merge keeps
// one run per case.
struct CaseKey {
  std::string solver;
  std::string instance;                             // a file's path; empty for a generated case
  std::string instance_sha256;                      // a file's SHA-256; empty for a generated case
  std::uint64_t num_variables = 0;                  // a generated case's difficulty
  std::uint32_t clauses_per_thousand_variables = 0; //   (0 for a file)
  std::string seed;                                 // 64 lower-case hex digits, byte 0 first
  auto operator<=>(const CaseKey&) const = default;
};

// The case of a record; nothing when its seed is not 64 hex digits (a line of zun solve --json).
std::optional<CaseKey> case_key(const RunRecord& record);

// One run per case, the first one seen: the rule by which zun collect, zun report and zun check
// count a case that several files (or one file twice) hold once. A record without a case (a line
// of zun solve --json) is always kept. Cases are told apart by a 128-bit digest of their key, held
// in a DigestSet (about 30 bytes a case, not the key's texts), so a reader of 10^7 runs holds no
// key; two keys that differ share a digest with a chance of about 10^-24 at that size. (zun
// collect applies the same rule through its sorted merge: of a case's runs, the first read.)
class FirstOfCase {
public:
  bool keep(const RunRecord& record) { return keep_case(case_digest(record)); }
  // The same for a case's digest, taken apart from the record (on another thread, say); nothing
  // for a record without a case.
  static std::optional<Digest128> case_digest(const RunRecord& record);
  bool keep_case(const std::optional<Digest128>& digest);
  std::uint64_t dropped() const { return dropped_; }

private:
  DigestSet kept_;
  std::uint64_t dropped_ = 0;
};
// The order of merged and listed runs: by solver, generated cases (by difficulty) before files
// (by path), then by seed read as the little-endian number the decimal seeds of --seeds A..B are.
bool case_before(const CaseKey& a, const CaseKey& b);

// "seed S with N variables at K clauses per thousand" or "seed S on FILE", for messages.
std::string describe(const CaseKey& key);

// The longest line a reader takes (a record holds a solution of one byte per variable and the
// plug-in's output); a longer one is an error, so no input can make a reader hold more.
inline constexpr std::size_t max_line_bytes = std::size_t{1} << 30;

// How reading a results text ended.
struct ReadEnd {
  std::string error;               // "NAME:LINE: what is wrong", or why it cannot be read
  bool malformed = false;          // a line other than a torn last one is not a record
  std::uint64_t records = 0;       // complete records read
  std::uint64_t valid_bytes = 0;   // length of the part to keep
  std::uint64_t dropped_bytes = 0; // length of a half-written last line
  std::uint64_t dropped_line = 0;  //   and its number
  bool needs_newline = false;      // the kept part ends in a record without its newline
};

// Receives each record with its line (without the line feed) and its line number.
using RecordSink =
    std::function<void(RunRecord&& record, std::string_view line, std::uint64_t number)>;

// Gives up to size bytes into buffer; 0 at the end; throws ReadFault when reading fails.
using ChunkSource = std::function<std::size_t(char* buffer, std::size_t size)>;
struct ReadFault {
  std::string message;
};

// Receives each sweep header (sweep_header.hpp) with the number of records read before it.
using HeaderSink = std::function<void(SweepHeader&& header, std::uint64_t records_before)>;

// Reads every non-blank line as one record; name labels the errors. A sweep header line is no
// record: it goes to headers (when given) and is skipped otherwise. A last line without its line
// feed that is not even JSON is what a writer killed mid-line leaves: it is dropped
// (dropped_bytes), not an error. Fields beyond the record's are ignored, so lines of newer tools
// read; lines of older tools, without the newer fields, read too.
ReadEnd read_records(const ChunkSource& source, const std::string& name, const RecordSink& sink,
                     const HeaderSink& headers = {});
ReadEnd read_records(std::string_view text, const std::string& name, const RecordSink& sink);
ReadEnd read_records(std::istream& input, const std::string& name, const RecordSink& sink);
// A file by path, read without blocking on a FIFO or reading a device without end: anything but a
// regular file is refused. exists is false, without an error, when there is no such file. Only
// the bytes the file held when it was opened are read, and at most up_to of them: a file a sweep
// appends to is read as it was (a line being written then is a torn last line), never without end.
ReadEnd read_records_file(const std::string& path, const RecordSink& sink, bool* exists = nullptr,
                          std::uint64_t up_to = ~std::uint64_t{0}, const HeaderSink& headers = {});
// The same, each record also with the offset of its line in the file (to read it again there).
using LocatedSink = std::function<void(RunRecord&& record, std::string_view line,
                                       std::uint64_t number, std::uint64_t offset)>;
ReadEnd read_located_records_file(const std::string& path, const LocatedSink& sink,
                                  bool* exists = nullptr, std::uint64_t up_to = ~std::uint64_t{0},
                                  const HeaderSink& headers = {});

// Every record of a text, or the error (then no runs).
struct Results {
  std::vector<RunRecord> runs;
  // The sweep headers of a file, each with the index of the first run after it.
  std::vector<std::pair<SweepHeader, std::uint64_t>> headers;
  std::string error;   // "NAME:LINE: what is wrong" when the text could not be read
  std::string dropped; // a note on a dropped half-written last line, if there was one
};
Results read_results(std::istream& input, const std::string& name);
Results read_results_file(const std::string& path);

// "NAME:LINE: dropped a half-written last line ..." for a read that dropped one, else empty.
std::string dropped_note(const std::string& name, const ReadEnd& end);

} // namespace zun::results
