/*
 * Turns run records into summary rows, one per solver and difficulty or family, and prints rows
 * and instances as aligned tables. SummaryTotals::add takes one record at a time into its group;
 * rows then computes percentiles and PAR-2 and recounts a claim of unsatisfiability as wrong where
 * a run solved the same instance. That waits for rows because the solving run may come after the
 * claim, or from another solver. write and read carry the gathered totals from one sweep to the
 * next, with the samples sorted, so that later percentiles sort only what was added since.
 */
#include "sweep/summary.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "io/escape.hpp"
#include "sweep/byte_codec.hpp"

namespace zun::results {

// Takes the nearest rank, with the share of n rounded up: ten values at 90 give (900 + 99) / 100 =
// 9, the ninth smallest; three at 50 give 249 / 100 = 2, the middle one. The max keeps percent 0
// from giving rank 0. There must be at least one value, and the caller's vector is left reordered.
template <class T> T percentile(std::vector<T>& values, std::uint64_t percent) {
  const std::uint64_t n = values.size();
  const std::uint64_t rank = std::max<std::uint64_t>(1, (percent * n + 99) / 100);
  // The value of that rank, found without sorting the rest: a resumed sweep's summary covers
  // every run of its file.
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(rank - 1);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}
// The template's body is in this file, so a use elsewhere with another element type needs its own
// instantiation here.
template double percentile(std::vector<double>&, std::uint64_t);
template std::uint64_t percentile(std::vector<std::uint64_t>&, std::uint64_t);

namespace {

// The value at index k (from 0) of the sorted union of two sorted ranges, a of n values and b of
// m, k < n + m: the number i taken from a is the least whose next value is not below the last
// one taken from b.
template <class T>
T kth_of_two(const T* a, std::size_t n, const T* b, std::size_t m, std::size_t k) {
  // The search is for how many of the k + 1 smallest values come from a: at least k + 1 - m, as b
  // has only m, and at most n or k + 1. With a = {1, 4}, b = {2, 3} and k = 2 the bounds are 1 and
  // 2; a[1] = 4 is not below b[1] = 3, so one comes from a and two from b, and the answer is
  // max(1, 3) = 3.
  std::size_t low = k + 1 > m ? k + 1 - m : 0, high = std::min(n, k + 1);
  while (low < high) {
    const std::size_t i = low + (high - low) / 2;
    // The bounds keep k - i between 0 and m - 1, so b is never read outside its range.
    if (a[i] < b[k - i]) // b[k + 1 - i - 1]: more are to come from a
      low = i + 1;
    else
      high = i;
  }
  const std::size_t i = low, j = k + 1 - low;
  if (i == 0)
    return b[j - 1];
  if (j == 0)
    return a[i - 1];
  return std::max(a[i - 1], b[j - 1]);
}

// The percentile of values whose first sorted values are sorted (those an index gave back): the
// rest sorted and the rank taken from both, so a resume's summary does not select among every
// run of its file again; with none sorted, percentile's selection.
template <class T>
T percentile_of(std::vector<T>& values, std::size_t sorted, std::uint64_t percent) {
  if (sorted == 0)
    return percentile(values, percent);
  const std::uint64_t n = values.size();
  const std::uint64_t rank = std::max<std::uint64_t>(1, (percent * n + 99) / 100);
  // Only the tail is touched, so the sorted front stays valid for the next call, which finds the
  // tail already in order. The two parts are not merged, which is why the sorted count must not
  // grow here.
  std::sort(values.begin() + static_cast<std::ptrdiff_t>(sorted), values.end());
  return kth_of_two(values.data(), sorted, values.data() + sorted, values.size() - sorted,
                    rank - 1);
}

// Sorts values whose first sorted values are sorted; sorted becomes their number.
template <class T> void sort_values(std::vector<T>& values, std::size_t& sorted) {
  // With values {1, 5, 9, 7, 2} and sorted 3, the tail becomes {2, 7}, the merge gives {1, 2, 5,
  // 7, 9} and sorted becomes 5. A wrong count would break the merge, which needs both parts in
  // order.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(sorted);
  std::sort(middle, values.end());
  std::inplace_merge(values.begin(), middle, values.end());
  sorted = values.size();
}

} // namespace

namespace {

std::string seconds_text(double seconds) {
  // 3.25 gives "3.250" and 12.34 gives "12.3".
  return seconds < 10 ? fmt::format("{:.3f}", seconds) : fmt::format("{:.1f}", seconds);
}

std::string bytes_text(const std::optional<std::int64_t>& bytes) {
  if (!bytes)
    return "-";
  const double value = static_cast<double>(*bytes);
  if (value < 1024)
    return fmt::format("{} B", *bytes);
  if (value < 1024.0 * 1024)
    return fmt::format("{:.1f} KiB", value / 1024);
  if (value < 1024.0 * 1024 * 1024)
    return fmt::format("{:.1f} MiB", value / (1024.0 * 1024));
  return fmt::format("{:.2f} GiB", value / (1024.0 * 1024 * 1024));
}

template <class T> std::string or_dash(const std::optional<T>& value) {
  return value ? fmt::format("{}", *value) : "-";
}

// Right-aligned columns; the first `left` columns left-aligned (names).
std::string aligned(const std::vector<std::vector<std::string>>& cells, std::size_t left) {
  // There is one width per cell of the first line, so cells must not be empty and no line may have
  // more cells than the first.
  std::vector<std::size_t> widths(cells[0].size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size(); ++c)
      widths[c] = std::max(widths[c], line[c].size());
  std::string text;
  for (const auto& line : cells) {
    std::string out;
    for (std::size_t c = 0; c < line.size(); ++c) {
      const bool last = c + 1 == line.size();
      if (c < left)
        out += last ? line[c] : fmt::format("{:<{}}", line[c], widths[c]);
      else
        out += fmt::format("{:>{}}", line[c], widths[c]);
      if (!last)
        out += "  ";
    }
    text += out + "\n";
  }
  return text;
}

// A row's place: solver, then difficulties before families.
using RowKey = std::tuple<std::string, bool, std::uint64_t, std::uint32_t, std::string>;

// Parts that do not apply are set to 0 or "", so that they cannot split a row: runs of one family
// share a key whatever their variable counts. The bool puts difficulties first within a solver, as
// false sorts before true.
RowKey row_key(const RunRecord& run) {
  if (run.generated())
    return {run.solver, false, run.num_variables, run.clauses_per_thousand_variables, ""};
  return {run.solver, true, 0, 0, run.family.value_or(".")};
}

} // namespace

// The solver is left out on purpose, so that one solver's model can refute another's claim. A
// digest goes before a path, which makes equal files under two paths one instance, and the leading
// word keeps the three kinds of identity from ever being equal.
std::string instance_identity(const RunRecord& run) {
  if (run.instance_sha256)
    return "file " + *run.instance_sha256;
  if (!run.generated() && run.instance)
    return "path " + *run.instance;
  return fmt::format("generated {} {} {}", run.num_variables, run.clauses_per_thousand_variables,
                     run.seed);
}

SolvedInstances::SolvedInstances(const std::vector<RunRecord>& runs) {
  for (const RunRecord& run : runs)
    if (run.solved())
      instances_.insert(instance_identity(run));
}

bool SolvedInstances::contains(const RunRecord& run) const {
  return instances_.count(instance_identity(run)) > 0;
}

bool is_wrong(const RunRecord& run, const SolvedInstances& solved) {
  return run.outcome == Outcome::wrong || (run.proved_unsatisfiable() && solved.contains(run));
}

Column run_column(const RunRecord& run, const SolvedInstances& solved) {
  // Tested first, because a refuted claim also passes proved_unsatisfiable below and would be
  // counted as an answer.
  if (is_wrong(run, solved))
    return Column::wrong;
  if (run.solved())
    return Column::solved;
  if (run.proved_unsatisfiable())
    return Column::unsatisfiable;
  return column_of(run.outcome);
}

std::uint64_t SummaryRow::with(Verdict verdict) const {
  std::uint64_t sum = 0;
  for (const ColumnRow& column : column_table)
    sum += column.verdict == verdict ? count(column.column) : 0;
  return sum;
}

// Of a failed run's error, what a warning line quotes.
constexpr std::size_t first_error_bytes = 200;

// A claim of unsatisfiability found wrong, as a warning line names it.
constexpr const char* wrong_claim_text =
    "unsatisfiable, where a model of the instance was verified";

void SummaryTotals::add(const RunRecord& run) {
  // Claims keep a pointer to this group, so groups_ has to be a container that leaves its elements
  // in place when it grows.
  Group& group = groups_[row_key(run)];
  SummaryRow& row = group.row;
  if (row.runs == 0) {
    row.solver = run.solver;
    row.generated = run.generated();
    if (row.generated) {
      row.num_variables = run.num_variables;
      row.clauses_per_thousand_variables = run.clauses_per_thousand_variables;
    } else {
      row.family = run.family.value_or(".");
    }
  }
  ++row.runs;
  ++runs_;
  // A claim of unsatisfiability counts as an answer until rows() finds its instance solved.
  static const SolvedInstances none_yet(std::vector<RunRecord>{});
  const Column column = run_column(run, none_yet);
  // Solved instances and claims are kept as 64-bit hashes of their identity, not as texts. A claim
  // also takes along what rows needs to recount it: its group, wall time, timeout and its number
  // in the row, which starts at 1 as row.runs has just been raised.
  if (run.solved() || column == Column::unsatisfiable) {
    const std::uint64_t instance = std::hash<std::string>{}(instance_identity(run));
    if (run.solved())
      solved_.push_back(instance);
    else
      claims_.push_back({&group, instance, run.wall_seconds, run.timeout, row.runs, run.outcome});
  }
  ++row.counts[static_cast<std::size_t>(column)];
  const bool answered = verdict_of(column) == Verdict::decided;
  if (verdict_of(column) == Verdict::failed && row.first_failure.empty())
    row.first_failure = std::string(outcome_name(run.outcome)) +
                        (run.error ? ": " + run.error->substr(0, first_error_bytes) : "");
  if (verdict_of(column) == Verdict::wrong && row.first_wrong.empty()) {
    row.first_wrong = std::string(outcome_name(run.outcome)) +
                      (run.error ? ": " + run.error->substr(0, first_error_bytes) : "");
    group.first_wrong_at = row.runs;
  }
  group.wall.push_back(run.wall_seconds);
  // With a timeout of 100 s, an answer after 12.5 s adds 12.5 and a run without an answer adds
  // 200. A run without a timeout has no penalty to take, so a single one leaves its whole row
  // without PAR-2.
  if (run.timeout)
    group.par2_sum += answered ? run.wall_seconds : 2 * *run.timeout;
  else
    group.every_run_timed = false;
  if (run.fuel_used)
    group.fuel.push_back(*run.fuel_used);
  if (run.memory)
    row.peak_memory = std::max(row.peak_memory.value_or(run.memory->max), run.memory->max);
}

std::vector<SummaryRow> SummaryTotals::rows() {
  // binary_search below needs the hashes in order; without claims it is not called and the sort is
  // saved. Neither sorting nor dropping duplicates changes which instances count as solved.
  if (!claims_.empty()) { // only a claim is looked up among the solved instances
    std::sort(solved_.begin(), solved_.end());
    solved_.erase(std::unique(solved_.begin(), solved_.end()), solved_.end());
  }
  std::map<const Group*, std::vector<const Claim*>> wrong_claims;
  for (const Claim& claim : claims_)
    if (std::binary_search(solved_.begin(), solved_.end(), claim.instance))
      wrong_claims[claim.group].push_back(&claim);
  std::vector<SummaryRow> rows;
  rows.reserve(groups_.size());
  for (auto& [key, group] : groups_) {
    SummaryRow row = group.row;
    double par2_sum = group.par2_sum;
    for (const Claim* claim : wrong_claims[&group]) {
      // The run only moves from one column to the other, so the counts still add up to the same
      // number of runs.
      --row.counts[static_cast<std::size_t>(Column::unsatisfiable)];
      ++row.counts[static_cast<std::size_t>(Column::wrong)];
      // The first wrong answer in the row's order, whichever kind it is.
      if (row.first_wrong.empty() || claim->at < group.first_wrong_at) {
        row.first_wrong = claim->outcome == Outcome::unsatisfiable
                              ? wrong_claim_text
                              : std::string(outcome_name(claim->outcome));
        group.first_wrong_at = claim->at;
      }
      // add counted the claim as an answer, with its wall time. For a claim after 3 s with a
      // timeout of 100 s, 200 - 3 = 197 is added, which makes its share the full penalty of 200.
      if (claim->timeout)
        par2_sum += 2 * *claim->timeout - claim->wall_seconds;
    }
    row.median_wall_seconds = percentile_of(group.wall, group.wall_sorted, 50);
    row.p90_wall_seconds = percentile_of(group.wall, group.wall_sorted, 90);
    // add stores a wall time for each run but fuel only where it was recorded, so this list can be
    // empty, which percentile_of cannot take.
    if (!group.fuel.empty()) {
      row.median_fuel_used = percentile_of(group.fuel, group.fuel_sorted, 50);
      row.p90_fuel_used = percentile_of(group.fuel, group.fuel_sorted, 90);
    }
    if (group.every_run_timed)
      row.par2_seconds = par2_sum / double(row.runs);
    rows.push_back(row);
  }
  return rows;
}

namespace {

void write_optional(ByteWriter& out, const std::optional<double>& value) {
  // The flag tells a value of 0 from a missing one, and both words are written in either case, so
  // read_optional can read them without branching.
  out.u64(value ? 1 : 0);
  out.f64(value.value_or(0));
}

bool read_optional(ByteReader& in, std::optional<double>& value) {
  std::uint64_t present = 0;
  double figure = 0;
  if (!in.u64(present) || !in.f64(figure) || present > 1)
    return false;
  value = present ? std::optional(figure) : std::nullopt;
  return true;
}

} // namespace

// Only what add gathers is written: rows() computes the rest. The wall times and fuel figures
// are written sorted (merged into those read back sorted), and read back as sorted.
void SummaryTotals::write(ByteWriter& out) {
  out.u64(runs_);
  out.u64(groups_.size());
  // A pointer means nothing to the process that reads this back, so a claim names its group by the
  // group's place in the order of writing; read rebuilds the same numbering in by_ordinal.
  std::map<const Group*, std::uint64_t> ordinal;
  for (auto& [key, group] : groups_) {
    sort_values(group.wall, group.wall_sorted);
    sort_values(group.fuel, group.fuel_sorted);
    // size() is taken before the insertion, so the groups get 0, 1, 2 and so on.
    ordinal.emplace(&group, ordinal.size());
    const SummaryRow& row = group.row;
    out.text(row.solver);
    out.u64(row.generated ? 1 : 0);
    out.text(row.family);
    out.u64(row.num_variables);
    out.u64(row.clauses_per_thousand_variables);
    out.u64(row.runs);
    for (const std::uint64_t count : row.counts)
      out.u64(count);
    out.text(row.first_failure);
    out.text(row.first_wrong);
    out.u64(row.peak_memory ? 1 : 0);
    out.u64(static_cast<std::uint64_t>(row.peak_memory.value_or(0)));
    out.u64(group.every_run_timed ? 1 : 0);
    out.f64(group.par2_sum);
    out.u64(group.first_wrong_at);
    out.values(group.wall);
    out.values(group.fuel);
  }
  out.values(solved_);
  out.u64(claims_.size());
  for (const Claim& claim : claims_) {
    out.u64(ordinal.at(claim.group));
    out.u64(claim.instance);
    out.f64(claim.wall_seconds);
    write_optional(out, claim.timeout);
    out.u64(claim.at);
    out.u64(static_cast<std::uint64_t>(claim.outcome));
  }
}

// Fields are taken in exactly the order write puts them out, so a change to one needs the same
// change to the other. It expects empty totals, and on false they may be half filled and have to
// be cleared by the caller.
bool SummaryTotals::read(ByteReader& in) {
  std::uint64_t groups = 0;
  if (!in.u64(runs_) || !in.count(groups, 8))
    return false;
  std::vector<Group*> by_ordinal;
  for (std::uint64_t g = 0; g < groups; ++g) {
    SummaryRow row;
    std::uint64_t generated = 0, density = 0, has_peak = 0, peak = 0, timed = 0;
    if (!in.text(row.solver) || !in.u64(generated) || !in.text(row.family) ||
        !in.u64(row.num_variables) || !in.u64(density) || !in.u64(row.runs) || generated > 1 ||
        density > UINT32_MAX)
      return false;
    row.generated = generated == 1;
    row.clauses_per_thousand_variables = static_cast<std::uint32_t>(density);
    for (std::uint64_t& count : row.counts)
      if (!in.u64(count))
        return false;
    if (!in.text(row.first_failure) || !in.text(row.first_wrong) || !in.u64(has_peak) ||
        !in.u64(peak) || has_peak > 1)
      return false;
    if (has_peak)
      row.peak_memory = static_cast<std::int64_t>(peak);
    // This must give the same key as row_key does for a run; otherwise runs added later would open
    // a second group beside the one read back. It is built before row is moved from.
    const RowKey key = row.generated ? RowKey{row.solver, false, row.num_variables,
                                              row.clauses_per_thousand_variables, ""}
                                     : RowKey{row.solver, true, 0, 0, row.family};
    const auto [at, fresh] = groups_.try_emplace(key);
    if (!fresh)
      return false; // a row twice
    Group& group = at->second;
    group.row = std::move(row);
    // Order is checked because percentile_of and sort_values rely on it: an unsorted list would
    // give wrong percentiles without any error.
    if (!in.u64(timed) || !in.f64(group.par2_sum) || !in.u64(group.first_wrong_at) || timed > 1 ||
        !in.values(group.wall) || !in.values(group.fuel) ||
        !std::is_sorted(group.wall.begin(), group.wall.end()) ||
        !std::is_sorted(group.fuel.begin(), group.fuel.end()))
      return false;
    group.every_run_timed = timed == 1;
    // The whole list counts as the sorted front; runs added from now on go behind it and are
    // sorted apart.
    group.wall_sorted = group.wall.size();
    group.fuel_sorted = group.fuel.size();
    by_ordinal.push_back(&group);
  }
  std::uint64_t size = 0;
  if (!in.values(solved_) || !in.count(size, 48))
    return false;
  claims_.resize(size);
  for (Claim& claim : claims_) {
    std::uint64_t group = 0, outcome = 0;
    // Both numbers are checked before use, the group as an index into by_ordinal and the outcome
    // as a value to cast to the enum.
    if (!in.u64(group) || !in.u64(claim.instance) || !in.f64(claim.wall_seconds) ||
        !read_optional(in, claim.timeout) || !in.u64(claim.at) || !in.u64(outcome) ||
        group >= by_ordinal.size() || outcome >= outcome_table.size())
      return false;
    claim.group = by_ordinal[group];
    claim.outcome = static_cast<Outcome>(outcome);
  }
  return true;
}

std::vector<SummaryRow> summarize_runs(const std::vector<RunRecord>& runs) {
  SummaryTotals totals;
  for (const RunRecord& run : runs)
    totals.add(run);
  return totals.rows();
}

std::string summary_table(const std::vector<SummaryRow>& rows) {
  if (rows.empty())
    return "no runs\n";
  // Family and difficulty columns appear only when some row needs them; in a mixed table a row
  // shows "-" in the other kind's columns.
  const bool files = std::any_of(rows.begin(), rows.end(), [](auto& r) { return !r.generated; });
  const bool generated = std::any_of(rows.begin(), rows.end(), [](auto& r) { return r.generated; });
  std::vector<std::string> header{"solver"};
  if (files)
    header.push_back("family");
  if (generated) {
    header.push_back("variables");
    header.push_back("clauses/1000");
  }
  header.push_back("runs");
  for (const ColumnRow& column : column_table) {
    header.push_back(std::string(column.head));
    if (column.column == Column::unsatisfiable)
      header.push_back("rate"); // decided over runs, beside the decided columns
  }
  for (const char* name :
       {"PAR-2 s", "wall p50 s", "wall p90 s", "fuel p50", "fuel p90", "peak memory"})
    header.push_back(name);
  std::vector<std::vector<std::string>> cells{header};
  // Cells are matched to heads by position alone, so each line has to push under the same
  // conditions and in the same order as the header, the rate right after the unsatisfiable column
  // included.
  for (const SummaryRow& row : rows) {
    std::vector<std::string> line{host::escaped(row.solver)};
    if (files)
      line.push_back(row.generated ? "-" : host::escaped(row.family));
    if (generated) {
      line.push_back(row.generated ? fmt::format("{}", row.num_variables) : "-");
      line.push_back(row.generated ? fmt::format("{}", row.clauses_per_thousand_variables) : "-");
    }
    line.push_back(fmt::format("{}", row.runs));
    for (const ColumnRow& column : column_table) {
      line.push_back(fmt::format("{}", row.count(column.column)));
      if (column.column == Column::unsatisfiable)
        line.push_back(fmt::format("{:.1f}%", 100 * row.decided_rate()));
    }
    line.push_back(row.par2_seconds ? seconds_text(*row.par2_seconds) : "-");
    line.push_back(seconds_text(row.median_wall_seconds));
    line.push_back(seconds_text(row.p90_wall_seconds));
    line.push_back(or_dash(row.median_fuel_used));
    line.push_back(or_dash(row.p90_fuel_used));
    line.push_back(bytes_text(row.peak_memory));
    cells.push_back(std::move(line));
  }
  return aligned(cells, 1 + (files ? 1 : 0));
}

static std::string row_name(const SummaryRow& row) {
  return row.generated ? fmt::format("{} variables at {} clauses per thousand", row.num_variables,
                                     row.clauses_per_thousand_variables)
                       : row.family;
}

std::vector<std::string> failure_warnings(const std::vector<SummaryRow>& rows) {
  std::vector<std::string> lines;
  for (const SummaryRow& row : rows) {
    const std::uint64_t failed = row.with(Verdict::failed);
    // Failures are reported above a tenth of the runs: 1 of 10 gives 10 > 10 and stays silent, 2
    // of 10 gives 20 > 10 and is reported. A wrong answer is reported from the first one on.
    if (failed > 0 && (failed == row.runs || failed * 10 > row.runs))
      lines.push_back(
          host::escaped(fmt::format("{} failed {} of {} runs on {}; the first: {}", row.solver,
                                    failed, row.runs, row_name(row), row.first_failure)));
    if (const std::uint64_t wrong = row.with(Verdict::wrong); wrong > 0)
      lines.push_back(
          host::escaped(fmt::format("{} answered wrong on {} of {} runs on {}; the "
                                    "first: {}",
                                    row.solver, wrong, row.runs, row_name(row), row.first_wrong)));
  }
  return lines;
}

std::string instance_table(const std::vector<RunRecord>& runs) {
  if (runs.empty())
    return "no runs\n";
  struct Cell {
    std::vector<double> wall;
    std::uint64_t answered = 0;
    std::string outcome; // of the last run
  };
  const SolvedInstances solved(runs);
  std::vector<std::string> solvers;
  // Instances keyed by what tells them apart, listed in case order (results::case_before).
  struct Listed {
    CaseKey order;
    std::string identity;
    std::string label;
  };
  std::vector<Listed> instances;
  std::map<std::string, std::map<std::string, Cell>> cells; // identity -> solver -> cell
  for (const RunRecord& run : runs) {
    if (std::find(solvers.begin(), solvers.end(), run.solver) == solvers.end())
      solvers.push_back(run.solver);
    // Unlike instance_identity, this holds the path beside the digest, so equal files under two
    // paths get a line each. The full seed is used although the label shows 16 characters, so
    // seeds that begin alike stay apart.
    const std::string identity =
        run.generated() ? fmt::format("g {} {} {}", run.num_variables,
                                      run.clauses_per_thousand_variables, run.seed)
                        : "f " + run.instance_sha256.value_or("") + " " + run.instance.value_or("");
    auto found = cells.find(identity);
    if (found == cells.end()) {
      const std::string label =
          run.generated() ? fmt::format("n={} k={} seed {}", run.num_variables,
                                        run.clauses_per_thousand_variables, run.seed.substr(0, 16))
                          : host::escaped(run.instance.value_or("?"));
      CaseKey order = case_key(run).value_or(CaseKey{});
      // Without this the place of a line would depend on which solver happened to run the instance
      // first.
      order.solver.clear();
      if (!run.generated())
        order.seed.clear(); // a file is one instance whatever the seed
      instances.push_back({std::move(order), identity, label});
      found = cells.emplace(identity, std::map<std::string, Cell>{}).first;
    }
    Cell& cell = found->second[run.solver];
    cell.wall.push_back(run.wall_seconds);
    const Column column = run_column(run, solved);
    cell.answered += verdict_of(column) == Verdict::decided ? 1 : 0;
    cell.outcome = column_row(column).head;
  }
  std::vector<std::string> header{"instance"};
  for (const std::string& solver : solvers)
    header.push_back(host::escaped(solver));
  std::vector<std::vector<std::string>> table{header};
  // Instances with equal keys, such as those for which case_key gave nothing, stay in the order of
  // their first records.
  std::stable_sort(instances.begin(), instances.end(),
                   [](const Listed& a, const Listed& b) { return case_before(a.order, b.order); });
  for (const auto& [order, identity, label] : instances) {
    std::vector<std::string> line{label};
    for (const std::string& solver : solvers) {
      const auto found = cells[identity].find(solver);
      if (found == cells[identity].end()) {
        line.push_back("-");
        continue;
      }
      // A copy, because percentile reorders the values it is given.
      Cell cell = found->second;
      // One run shows its outcome and time; several show a count, as in "3/5 answered, p50
      // 1.250s", since the stored outcome is that of the last run alone.
      if (cell.wall.size() == 1)
        line.push_back(fmt::format("{} {}s", cell.outcome, seconds_text(cell.wall[0])));
      else
        line.push_back(fmt::format("{}/{} answered, p50 {}s", cell.answered, cell.wall.size(),
                                   seconds_text(percentile(cell.wall, 50))));
    }
    table.push_back(std::move(line));
  }
  return aligned(table, 1);
}

} // namespace zun::results
