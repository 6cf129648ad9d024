// Every way a run can end, once: its name in results files, its verdict and the summary column it
// is counted in. The runtime classifies a plug-in's run into one of these, a contender's run and a
// sweep's refusals take the others, the results reader parses the name once, and the summary,
// `zun collect`, the report and the CSV file count and show them by this table, so that their
// columns add up to the runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zun::results {

enum class Outcome : std::uint8_t {
  solved,            // a verified model: the plug-in's last save, or a contender's v lines
  unsatisfiable,     // a contender answered UNSATISFIABLE
  unsolved,          // ended within its limits without a model (the plug-in at its flip limit,
                     // a contender's UNKNOWN or no s line)
  fuel_exhausted,    // the plug-in ran out of fuel: exit status 87 with the signature line
  timed_out,         // killed at the wall-time limit
  interrupted,       // the host was asked to stop and ended the run, or a portfolio cancelled it
  crashed,           // the worker or contender died of a signal
  out_of_memory,     // the plug-in's allocation-failure routine ended the worker, the host had no
                     // memory to take a save, or the run was refused as too big to fit
  invalid_input,     // a sweep's instance file could not be read
  invalid_challenge, // the host refused the challenge before calling the plug-in
  solver_error,      // a contender could not start, exited with an error or answered nonsense
  plugin_error,      // the plug-in returned an error, or ended its process in another way
  wrong,             // a contender's model that fails the check
};

// What a run's end says of the formula: decided (a model or a proof), undecided (the run ended
// without either, as runs may), failed (the run itself went wrong: fix the solver or the input)
// or wrong (an answer that is false).
enum class Verdict : std::uint8_t { decided, undecided, failed, wrong };

// The summary's and the report's count columns, one per kind of end; two outcomes share a
// column where they say the same of a plug-in and of a contender.
enum class Column : std::uint8_t {
  solved,
  unsatisfiable,
  unsolved,
  fuel_exhausted,
  timed_out,
  interrupted,
  crashed,
  out_of_memory,
  invalid_input,
  solver_error,
  wrong,
};
inline constexpr std::size_t column_count = 11;

struct OutcomeRow {
  Outcome outcome;
  std::string_view name; // in results files (old files hold these names: never rename one)
  Column column;
};

inline constexpr std::array<OutcomeRow, 13> outcome_table{{
    {Outcome::solved, "solved", Column::solved},
    {Outcome::unsatisfiable, "unsatisfiable", Column::unsatisfiable},
    {Outcome::unsolved, "unsolved", Column::unsolved},
    {Outcome::fuel_exhausted, "fuel_exhausted", Column::fuel_exhausted},
    {Outcome::timed_out, "timed_out", Column::timed_out},
    {Outcome::interrupted, "interrupted", Column::interrupted},
    {Outcome::crashed, "crashed", Column::crashed},
    {Outcome::out_of_memory, "out_of_memory", Column::out_of_memory},
    {Outcome::invalid_input, "invalid_input", Column::invalid_input},
    {Outcome::invalid_challenge, "invalid_challenge", Column::invalid_input},
    {Outcome::solver_error, "solver_error", Column::solver_error},
    {Outcome::plugin_error, "plugin_error", Column::solver_error},
    {Outcome::wrong, "wrong", Column::wrong},
}};

struct ColumnRow {
  Column column;
  Verdict verdict;
  std::string_view head;  // in the plain summary table
  std::string_view title; // in the report's tables and the CSV file's verdict column
};

inline constexpr std::array<ColumnRow, column_count> column_table{{
    {Column::solved, Verdict::decided, "solved", "solved"},
    {Column::unsatisfiable, Verdict::decided, "unsat", "unsatisfiable"},
    {Column::unsolved, Verdict::undecided, "unsolved", "unsolved"},
    {Column::fuel_exhausted, Verdict::undecided, "fuel out", "fuel exhausted"},
    {Column::timed_out, Verdict::undecided, "timeout", "timed out"},
    {Column::interrupted, Verdict::undecided, "interrupted", "interrupted"},
    {Column::crashed, Verdict::failed, "crashed", "crashed"},
    {Column::out_of_memory, Verdict::failed, "no memory", "out of memory"},
    {Column::invalid_input, Verdict::failed, "invalid", "invalid input"},
    {Column::solver_error, Verdict::failed, "error", "solver error"},
    {Column::wrong, Verdict::wrong, "wrong", "wrong"},
}};

constexpr const OutcomeRow& outcome_row(Outcome outcome) {
  return outcome_table[static_cast<std::size_t>(outcome)];
}
constexpr const ColumnRow& column_row(Column column) {
  return column_table[static_cast<std::size_t>(column)];
}
constexpr std::string_view outcome_name(Outcome outcome) {
  return outcome_row(outcome).name;
}
constexpr Column column_of(Outcome outcome) {
  return outcome_row(outcome).column;
}
constexpr Verdict verdict_of(Column column) {
  return column_row(column).verdict;
}

// The outcome of a name as results files hold it; nothing for a name no zun writes.
std::optional<Outcome> parse_outcome(std::string_view name);

// "solved, unsatisfiable, ..., wrong": the names a results file may hold, for messages.
std::string_view outcome_names();

} // namespace zun::results
