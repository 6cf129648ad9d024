/*
 * Turns the text of an assignment into one value per variable, or into a Failure with a reason.
 * read_assignment trims the text and tries the forms in a fixed order: JSON record, competition
 * output, bits, then Solution text as the fallback, whose error therefore also covers
 * unrecognisable input. from_record passes its "solution" string on to the bit or Solution text
 * reader. The readers share no state, and each returns the name of its form beside the values.
 * looks_like_assignment tests without parsing, so text it accepts can still fail to be read.
 */
#include "io/assignment_text.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "challenges/satisfiability/text_forms.hpp"
#include "io/decimal.hpp"
#include "io/escape.hpp"

namespace zun::host {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the caller's buffer, not a copy; text that is all blanks comes back
// empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// Empty text is not bits, so an empty "solution" in a record goes to the Solution text reader.
bool only_bits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("01") == std::string_view::npos;
}

Failure failed(std::string error) {
  return {exit_bad_input, std::move(error)};
}

// Expects text that passed only_bits, since anything but '1' becomes 0 here. "101" for 3 variables
// gives {1, 0, 1}.
Result<AssignmentText> from_bits(std::string_view bits, std::uint64_t num_variables) {
  const std::string form = "a string of '0'/'1'";
  if (bits.size() != num_variables)
    return failed(fmt::format("{} values for {} variables", bits.size(), num_variables));
  std::vector<std::uint8_t> values(bits.size());
  for (std::size_t i = 0; i < bits.size(); ++i)
    values[i] = bits[i] == '1' ? 1 : 0;
  return AssignmentText{std::move(values), form};
}

Result<AssignmentText> from_solution_text(std::string_view text, std::uint64_t num_variables) {
  const std::string form = "Solution text";
  satisfiability::ReadResult<satisfiability::Solution> read = satisfiability::read_solution(text);
  if (!read)
    return failed(fmt::format("not a solution: expected Solution text (Base64), a "
                              "string of '0'/'1' or SAT competition 'v' lines; as Solution "
                              "text: {}",
                              read.error));
  // A text can decode well and still belong to another challenge; the count is what shows it here.
  if (read.value->variables.size() != num_variables)
    return failed(fmt::format("the solution has {} variables, the challenge {}",
                              read.value->variables.size(), num_variables));
  return AssignmentText{std::move(read.value->variables), form};
}

// The JSON text as one value, refusing an object that names a field twice (the parser alone
// would keep the last, and which solution was meant is then anyone's guess).
std::optional<nlohmann::json> parse_without_repeats(std::string_view text, std::string& repeated) {
  // One set per nesting level, so {"a": {"a": 1}} repeats nothing: the inner "a" goes into a set
  // of its own.
  std::vector<std::set<std::string>> open_objects; // the keys seen in each open object
  const nlohmann::json::parser_callback_t check = [&](int, nlohmann::json::parse_event_t event,
                                                      nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start)
      open_objects.emplace_back();
    else if (event == Event::object_end)
      open_objects.pop_back();
    else if (event == Event::key && repeated.empty() &&
             !open_objects.back().insert(parsed.get<std::string>()).second)
      repeated = parsed.get<std::string>();
    // False would make the parser drop the value. A repeated name does not stop the parse either;
    // it is kept in repeated for the caller's message.
    return true;
  };
  // The last argument turns parser exceptions off: malformed text, or text after the closing
  // brace, gives a discarded value instead.
  nlohmann::json json = nlohmann::json::parse(text, check, false);
  if (json.is_discarded())
    return std::nullopt;
  return json;
}

Result<AssignmentText> from_record(std::string_view text, std::uint64_t num_variables) {
  const std::string form = "a JSON record";
  std::string repeated;
  const auto json = parse_without_repeats(text, repeated);
  if (!json || !json->is_object())
    return failed("starts with '{' but is not one JSON object");
  // Tested before the lookup, because json now holds just one of the two values.
  if (!repeated.empty())
    return failed(fmt::format("the JSON record names the field \"{}\" twice", escaped(repeated)));
  const auto found = json->find("solution");
  if (found == json->end())
    return failed("the JSON record has no \"solution\" field");
  if (found->is_null())
    return failed("the JSON record's \"solution\" is null: the run saved nothing");
  if (!found->is_string())
    return failed("the JSON record's \"solution\" is not a text");
  // get_ref throws on another type, hence the is_string test first. The reference points into
  // json, which outlives the read below.
  const std::string& solution = found->get_ref<const std::string&>();
  Result<AssignmentText> read = only_bits(solution) ? from_bits(solution, num_variables)
                                                    : from_solution_text(solution, num_variables);
  if (read)
    read->form = form + " holding " + read->form;
  return read;
}

// Goes line by line, carrying values, ended and any_v across lines, so literals may be spread over
// several 'v' lines. For 3 variables "v 1 -3 0" gives {1, 2, 0}: variable 2 stays unassigned.
Result<AssignmentText> from_competition(std::string_view text, std::uint64_t num_variables) {
  const std::string form = "SAT competition output";
  std::vector<std::uint8_t> values(num_variables, unassigned);
  bool ended = false; // the 0 after the last literal was read
  bool any_v = false;
  for (std::uint64_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    // Done before the line is judged, so each continue below moves on to the next line. The last
    // line may lack a line feed.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == 'c')
      continue;
    // The letter must stand alone: "sat" is no status line and fails below. Status lines are
    // optional.
    if (line[0] == 's' && (line.size() == 1 || is_blank(line[1]))) {
      const std::string_view status = trimmed(line.substr(1));
      if (status != "SATISFIABLE")
        return failed(fmt::format("line {}: the output says 's {}': there is no "
                                  "assignment to check",
                                  number, escaped(status)));
      continue;
    }
    if (line[0] != 'v' || (line.size() > 1 && !is_blank(line[1])))
      return failed(fmt::format("line {}: expected a 'c', 's' or 'v' line", number));
    any_v = true;
    line.remove_prefix(1);
    // Trimming first means word has at least one character, so word[0] exists and each round
    // shortens the line.
    while (!(line = trimmed(line)).empty()) {
      std::size_t length = 0;
      while (length < line.size() && !is_blank(line[length]))
        ++length;
      const std::string_view word = line.substr(0, length);
      line.remove_prefix(length);
      const bool negative = word[0] == '-';
      const std::string_view digits = negative ? word.substr(1) : word;
      // Rejects "-", "+1" and "--1" as well as numbers beyond 64 bits. "-0" passes and closes the
      // list like "0".
      const auto variable = all_digits(digits)
                                ? parse_decimal(digits, std::numeric_limits<std::uint64_t>::max())
                                : std::nullopt;
      if (!variable)
        return failed(fmt::format("line {}: '{}' is not a literal", number, escaped(word)));
      // Comes before the test for 0, so a second 0 is refused too, even on a later 'v' line.
      if (ended)
        return failed(
            fmt::format("line {}: literal {} after the closing 0", number, escaped(word)));
      if (*variable == 0) {
        ended = true;
        continue;
      }
      // With 0 handled above, this bound keeps the index *variable - 1 inside values.
      if (*variable > num_variables)
        return failed(fmt::format("line {}: literal {} names a variable above the "
                                  "challenge's {}",
                                  number, escaped(word), num_variables));
      const std::uint8_t value = negative ? 0 : 1;
      std::uint8_t& slot = values[*variable - 1];
      // Repeating a literal with the same sign is accepted; "1 -1" is not.
      if (slot != unassigned && slot != value)
        return failed(
            fmt::format("line {}: variable {} is given both true and false", number, *variable));
      slot = value;
    }
  }
  // Asked first, since without 'v' lines ended is false as well and the other message would
  // mislead.
  if (!any_v)
    return failed("no 'v' lines");
  if (!ended)
    return failed("the 'v' lines do not end with 0");
  return AssignmentText{std::move(values), form};
}

// Does a line of text start with a 'v' or 's' word?
bool has_competition_line(std::string_view text) {
  // Looks at lines until one matches, so output that opens with 'c' lines is recognised. Base64
  // such as "vAB=" does not match, as no blank follows the 'v'.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    if (!line.empty() && (line[0] == 'v' || line[0] == 's') &&
        (line.size() == 1 || is_blank(line[1])))
      return true;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return false;
}

// Tests the alphabet alone, with '=' allowed anywhere. '0' and '1' belong to it, so
// looks_like_assignment needs no separate test for bits.
bool is_solution_text_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

} // namespace

// A bare word such as "answer" passes the last test; "answer.txt" fails it because of the dot.
bool looks_like_assignment(std::string_view text) {
  const std::string_view body = trimmed(text);
  if (body.empty())
    return false;
  return body[0] == '{' || has_competition_line(body) ||
         std::all_of(body.begin(), body.end(), is_solution_text_character);
}

Result<AssignmentText> read_assignment(std::string_view text, std::uint64_t num_variables) {
  const std::string_view body = trimmed(text);
  if (body.empty())
    return failed("the solution is empty");
  if (body[0] == '{')
    return from_record(body, num_variables);
  if (has_competition_line(body))
    return from_competition(body, num_variables);
  // Must precede the fallback: "0110" consists of Base64 characters too and would be decoded as
  // Solution text.
  if (only_bits(body))
    return from_bits(body, num_variables);
  return from_solution_text(body, num_variables);
}

} // namespace zun::host
