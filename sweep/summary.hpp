// The figures of a set of run records, as the table people read at the end of a sweep (zun bench,
// zun collect) and as the report's tables: one row per solver and family (file instances) or
// difficulty (generated ones).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sweep/results.hpp"

namespace zun::results {

class ByteWriter;
class ByteReader;

// The one percentile rule: nearest rank. The p-th percentile of n sorted values is the value at
// rank ceil(p n / 100), so the median is the lower middle value and every figure is one some run
// really had. values is reordered in place; it must not be empty.
template <class T> T percentile(std::vector<T>& values, std::uint64_t percent);

// The instance a run was given, whoever ran it: a file by its bytes (by its path in a record
// without them, as zun solve --json writes), a generated one by its difficulty and seed.
std::string instance_identity(const RunRecord& run);

// The instances some run of the records solved with a verified model: a file by its SHA-256, a
// generated instance by difficulty and seed. A claim of unsatisfiability on one of them is wrong.
class SolvedInstances {
public:
  explicit SolvedInstances(const std::vector<RunRecord>& runs);
  bool contains(const RunRecord& run) const;

private:
  std::set<std::string> instances_;
};

// The run is wrong: a contender's model that failed the check (outcome "wrong"), or a claim of
// unsatisfiability on an instance some run solved.
bool is_wrong(const RunRecord& run, const SolvedInstances& solved);

// The column a run counts in: wrong (is_wrong), solved, unsatisfiable when proved (by a
// contender or by the host's refutation), else its outcome's.
Column run_column(const RunRecord& run, const SolvedInstances& solved);

// The runs of one solver on one family or difficulty.
struct SummaryRow {
  std::string solver;
  bool generated = false;                           // a difficulty, else a family
  std::string family;                               // of file instances ("." for the root)
  std::uint64_t num_variables = 0;                  // of a difficulty
  std::uint32_t clauses_per_thousand_variables = 0; //
  std::uint64_t runs = 0;
  std::array<std::uint64_t, column_count> counts{}; // runs per column (outcome.hpp): their sum
                                                    // is runs
  std::string first_failure; // the outcome and error of the first run that failed, if any
  std::string first_wrong;   //   and of the first wrong answer
  // The mean wall time with 2 x timeout for every run neither solved nor proved unsatisfiable;
  // only when every run of the row had a timeout.
  std::optional<double> par2_seconds;
  double median_wall_seconds = 0; // over every run
  double p90_wall_seconds = 0;
  std::optional<std::uint64_t> median_fuel_used; // over the runs that report fuel used
  std::optional<std::uint64_t> p90_fuel_used;
  std::optional<std::int64_t> peak_memory; // largest memory max of any run that reports it

  std::uint64_t count(Column column) const { return counts[static_cast<std::size_t>(column)]; }
  std::uint64_t with(Verdict verdict) const; // runs whose column has this verdict
  // Runs decided (solved or proved unsatisfiable) over all runs.
  double decided_rate() const {
    return runs == 0 ? 0 : double(with(Verdict::decided)) / double(runs);
  }
};

// The rows of a stream of runs, gathered one run at a time: per run only its wall time and fuel
// used (16 bytes), per solved run a 64-bit digest of its instance, per claim of
// unsatisfiability its digest and times, so the summary of a sweep of 10^7 runs holds no record.
// A claim turns wrong only when rows() sees every solved instance; until then it counts as an
// answer (PAR-2 then takes back its wall time and adds twice its timeout).
class SummaryTotals {
public:
  void add(const RunRecord& run);
  std::uint64_t runs() const { return runs_; }
  // One row per solver, then difficulty (by variables, then density) before families (by
  // name). Sorts the gathered figures in place; add may go on afterwards.
  std::vector<SummaryRow> rows();
  // The totals as bytes and back, for a results file's stored index (resume_index.hpp): the
  // rows of totals read back are those of the totals written, and add goes on from them. read
  // fills empty totals; false when the bytes are damaged (the totals are then to be dropped). A
  // change to what they hold, or to the instance digest, needs a new index form (the number in
  // resume_index.cpp's magic), so that an index of the old form is set aside, not misread.
  // write sorts the gathered figures in place.
  void write(ByteWriter& out);
  bool read(ByteReader& in);

private:
  struct Group {
    SummaryRow row;
    std::vector<double> wall;
    std::vector<std::uint64_t> fuel;
    std::size_t wall_sorted = 0, fuel_sorted = 0; // how many of the first are sorted
    bool every_run_timed = true;
    double par2_sum = 0;
    std::uint64_t first_wrong_at = 0; // the run (from 1) first_wrong was taken from
  };
  struct Claim {
    Group* group;
    std::uint64_t instance; // digest
    double wall_seconds;
    std::optional<double> timeout;
    std::uint64_t at; // the claim's run in its row, from 1
    Outcome outcome;  // a contender's claim, or another end the host's refutation proved
  };
  std::map<std::tuple<std::string, bool, std::uint64_t, std::uint32_t, std::string>, Group> groups_;
  std::vector<std::uint64_t> solved_; // digests of solved instances
  std::vector<Claim> claims_;
  std::uint64_t runs_ = 0;
};

// One row per solver, then difficulty (by variables, then density) before families (by name).
std::vector<SummaryRow> summarize_runs(const std::vector<RunRecord>& runs);

// One line for each row whose solver failed (crashed, ran out of memory, met invalid input or a
// solver error) on every run, or on more than a tenth of them: "SOLVER failed N of M runs on
// FAMILY; the first: OUTCOME: ERROR", and one for each row with a wrong answer ("SOLVER answered
// wrong on N of M runs ..."). For the end of a sweep, so a broken solver or input set is not
// taken for a slow one, nor a wrong answer missed.
std::vector<std::string> failure_warnings(const std::vector<SummaryRow>& rows);

// The rows as an aligned text table with a header line; "no runs\n" when there are none. Texts
// from outside (solver and family names) have their control characters escaped.
std::string summary_table(const std::vector<SummaryRow>& rows);

// One line per instance (a file, or a generated difficulty and seed), one column per solver:
// its outcome and wall time, or for several runs (seeds) the runs solved or proved and the
// median wall time.
std::string instance_table(const std::vector<RunRecord>& runs);

} // namespace zun::results
