#include "sweep/outcome.hpp"

#include <string>

namespace zun::results {

namespace {

// The tables are indexed by their enumerations: a row out of place would count a run in
// another's column.
constexpr bool rows_in_place() {
  for (std::size_t i = 0; i < outcome_table.size(); ++i)
    if (static_cast<std::size_t>(outcome_table[i].outcome) != i)
      return false;
  for (std::size_t i = 0; i < column_table.size(); ++i)
    if (static_cast<std::size_t>(column_table[i].column) != i)
      return false;
  return outcome_table.back().outcome == Outcome::wrong &&
         column_table.back().column == Column::wrong;
}
static_assert(rows_in_place());

} // namespace

std::optional<Outcome> parse_outcome(std::string_view name) {
  for (const OutcomeRow& row : outcome_table)
    if (row.name == name)
      return row.outcome;
  return std::nullopt;
}

std::string_view outcome_names() {
  static const std::string names = [] {
    std::string text;
    for (const OutcomeRow& row : outcome_table)
      text += (text.empty() ? "" : ", ") + std::string(row.name);
    return text;
  }();
  return names;
}

} // namespace zun::results
