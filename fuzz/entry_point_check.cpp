#include <array>
#include <optional>
#include <string>
#include <vector>

#include "checks.hpp"
#include "json_oracle.hpp"
#include "runtime/abi_challenge.hpp"
#include "runtime/plugin_call.hpp"
#include "zun/plugin.h"

namespace zun::fuzz {

namespace {

constexpr std::uint64_t max_variables = 12; // small enough to decide every formula by enumeration
constexpr int max_clauses = 80;             // densities up to 80: both paths

// Bytes taken one at a time; a finished input reads as zeros.
struct Reader {
  Bytes input;
  std::size_t pos = 0;
  bool more() const { return pos < input.size(); }
  std::uint8_t byte() { return more() ? input[pos++] : 0; }
};

struct Decoded {
  satisfiability::Challenge challenge;
  std::optional<std::string> text;
  bool invalid_literal = false; // one literal names a variable above num_variables
  bool fuel_bounded = false;    // the text is the fuel-bounded object
};

// Byte 0: bits 0-1 choose the text (absent, "{}", a fuel-bounded object, the input's tail), bits
// 2-4 all set put a literal out of range. Then num_variables, 12 seed bytes, the clause count
// and the clauses (a length byte, 0 meaning an empty clause, then one byte per literal).
Decoded decode(Bytes input) {
  Reader in{input};
  Decoded d;
  const std::uint8_t flags = in.byte();
  const std::uint64_t n = 1 + in.byte() % max_variables;
  d.challenge.num_variables = n;
  satisfiability::FlatClauses& clauses = d.challenge.clauses;
  for (int i = 0; i < 12; ++i)
    d.challenge.seed[i] = in.byte();
  const int num_clauses = in.byte() % (max_clauses + 1);
  for (int c = 0; c < num_clauses && in.more(); ++c) {
    const std::uint8_t length = in.byte();
    std::vector<std::int32_t> clause;
    for (int j = 0; j < (length == 0 ? 0 : 1 + length % 5); ++j) {
      const std::uint8_t b = in.byte();
      const auto variable = static_cast<std::int32_t>(1 + (b >> 1) % n);
      clause.push_back((b & 1) != 0 ? -variable : variable);
    }
    clauses.push_back(clause);
  }
  if (((flags >> 2) & 7) == 7 && !clauses.empty() && !clauses.back().empty()) {
    clauses.back().back() = static_cast<std::int32_t>(n + 1);
    d.invalid_literal = true;
  }
  switch (flags & 3) {
  case 0:
    break;
  case 1:
    d.text = "{}";
    break;
  case 2: {
    const std::string fuel = std::to_string(1000 * (1 + static_cast<int>(in.byte())));
    d.text = "{\"max_fuel\": " + fuel + ", \"max_fuel_low\": " + fuel +
             ", \"max_fuel_high\": " + fuel + "}";
    d.fuel_bounded = true;
    break;
  }
  default:
    d.text =
        std::string(reinterpret_cast<const char*>(input.data()) + in.pos, input.size() - in.pos);
  }
  return d;
}

bool satisfies(const std::vector<std::vector<std::int32_t>>& clauses,
               const std::vector<std::uint8_t>& values) {
  for (const auto& clause : clauses) {
    bool satisfied = false;
    for (std::int32_t lit : clause)
      satisfied = satisfied || (values[std::abs(lit) - 1] != 0) == (lit > 0);
    if (!satisfied)
      return false;
  }
  return true;
}

// Decided by enumeration on bit masks: clause c is true under a when a & pos[c] or ~a & neg[c].
bool satisfiable(const std::vector<std::vector<std::int32_t>>& clauses, std::uint64_t n) {
  std::vector<std::array<std::uint32_t, 2>> masks;
  for (const auto& clause : clauses) {
    std::array<std::uint32_t, 2> m{0, 0};
    for (std::int32_t lit : clause)
      m[lit < 0 ? 1 : 0] |= 1u << (std::abs(lit) - 1);
    masks.push_back(m);
  }
  for (std::uint32_t a = 0; a < (1u << n); ++a) {
    bool all = true;
    for (const auto& m : masks)
      if (((a & m[0]) | (~a & m[1])) == 0) {
        all = false;
        break;
      }
    if (all)
      return true;
  }
  return false;
}

} // namespace

std::string check_entry_point(Bytes input) {
  const Decoded d = decode(input);
  const std::uint64_t n = d.challenge.num_variables;
  const std::vector<std::vector<std::int32_t>> clauses = d.challenge.clauses;
  const bool text_accepted = !d.text || is_hyperparameter_object(*d.text, 127);
  // Any other accepted text may leave a budget of billions of flips, endless on an unsatisfiable
  // formula: run those only when the formula is satisfiable, so the search ends soon.
  const bool bounded = d.fuel_bounded || !text_accepted || d.invalid_literal;
  const bool sat = !d.invalid_literal && satisfiable(clauses, n);
  if (!bounded && !sat)
    return {};

  const host::AbiChallenge abi(d.challenge);
  const host::RecordedCall first = host::record_call(&::entry_point, abi.view(), d.text);
  const host::RecordedCall second = host::record_call(&::entry_point, abi.view(), d.text);
  if (!(first == second))
    return "two runs of one input differ";

  // The text is read before the challenge is looked at, so a malformed text comes first.
  if (!text_accepted) {
    if (first.error != ZUN_PANIC_MESSAGE)
      return "a malformed text did not give the panic error";
    return first.saves.empty() ? "" : "a malformed text still ran the solver";
  }
  if (d.invalid_literal) {
    if (!first.error || first.error->rfind("invalid challenge: ", 0) != 0)
      return "a literal above num_variables was not refused as an invalid challenge";
    return first.saves.empty() ? "" : "an invalid challenge saved a solution";
  }
  if (first.error)
    return "a valid call failed: " + *first.error;
  if (first.saves.empty() || first.saves.size() > 2)
    return "expected one or two saves, got " + std::to_string(first.saves.size());
  if (first.saves[0] != std::vector<std::uint8_t>(n, 0))
    return "the first save is not all false";
  if (first.saves.size() == 2) {
    if (first.saves[1].size() != n)
      return "the second save has the wrong length";
    for (std::uint8_t v : first.saves[1])
      if (v > 1)
        return "the second save holds a value other than 0 and 1";
    if (!satisfies(clauses, first.saves[1]))
      return "the second save does not satisfy the formula";
  }
  return {};
}

} // namespace zun::fuzz
