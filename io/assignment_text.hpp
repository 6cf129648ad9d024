// Assignments as users hand them to `zun verify`: the Solution text form (what `zun solve
// --json` and SolutionData carry), a plain string of '0'/'1', the SAT competition output
// ('c', 's' and 'v' lines), or a JSON record with a "solution" field in either of the first two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.hpp"

namespace zun::host {

// The value of a variable that v lines leave out: it satisfies no literal.
inline constexpr std::uint8_t unassigned = 2;

struct AssignmentText {
  std::vector<std::uint8_t> values; // per variable 0, 1 or unassigned
  std::string form;                 // which form the text was read as
};

// Reads text as an assignment of num_variables variables. Forms are told apart by content:
// '{' first is a JSON record; a line starting "v" or "s" makes it competition output; only
// '0' and '1' a string of values (variable 1 first); anything else must be Solution text. The
// first two forms of values must have exactly num_variables of them; a JSON record may name no
// field twice; v lines may leave variables out but may name none twice with both signs, none
// above num_variables, and must end with 0. A failure (bad input) says why the text is not an
// assignment.
Result<AssignmentText> read_assignment(std::string_view text, std::uint64_t num_variables);

// Could text be an assignment in one of those forms (a JSON record, competition output, Solution
// text or '0'/'1')? What a command takes as the text itself when no file has that name.
bool looks_like_assignment(std::string_view text);

} // namespace zun::host
