/*
 * Turns option text into checked numbers, returning either the value or a failure that carries an
 * exit code and a message. The integer readers go through parse_unsigned and parse_seconds builds
 * on parse_real, so the accepted syntax is decided in two places. Syntax is checked before
 * conversion, and range rules such as non-zero jobs come last. parse_difficulty also passes its
 * two numbers through the generator's limits and then the memory check.
 */
#include "cli/arguments.hpp"

#include "cli/usable_cpus.hpp"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "io/decimal.hpp"
#include "io/generated_instance.hpp"

namespace zun::cli {

Result<std::uint64_t> parse_unsigned(std::string_view option, std::string_view text,
                                     std::uint64_t limit) {
  if (!host::all_digits(text))
    return failure(exit_usage, "{} '{}' is not a non-negative decimal integer", option, text);
  const auto value = host::parse_decimal(text, limit);
  if (!value)
    return failure(exit_usage, "{} '{}' is too large: at most {}", option, text, limit);
  return *value;
}

namespace {

// Digits, an optional fraction, an optional exponent; at least one digit before the exponent.
bool is_decimal_real(std::string_view text) {
  // The digits lambda advances this shared cursor, so each part of the number starts where the
  // last one stopped.
  std::size_t at = 0;
  auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
      ++at;
    return at - start;
  };
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // "5." and ".5" both pass with one mantissa digit, while "." and "e3" have none and are refused.
  if (mantissa == 0)
    return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
      ++at;
    if (digits() == 0)
      return false;
  }
  // Leftover characters refuse the text, as in "1.5x", where the cursor stops at 3 of 4.
  return at == text.size();
}

} // namespace

Result<double> parse_real(std::string_view option, std::string_view text) {
  if (!is_decimal_real(text))
    return failure(exit_usage, "{} '{}' is not a non-negative decimal number", option, text);
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
  // Well-formed text can still overflow: "1e999" converts to infinity.
  if (!std::isfinite(value))
    return failure(exit_usage, "{} '{}' is too large", option, text);
  return value;
}

Result<double> parse_seconds(std::string_view option, std::string_view text) {
  const Result<double> value = parse_real(option, text);
  if (!value)
    return failure(exit_usage,
                   "{} '{}' is not a number of seconds above 0 (decimal digits, e.g. 2.5)", option,
                   text);
  // Catches "0" and also "1e-999", which is valid decimal text but underflows to zero.
  if (!(*value > 0))
    return failure(exit_usage, "{} '{}' is not a number of seconds above 0", option, text);
  return value;
}

Result<satisfiability::Difficulty> parse_difficulty(std::string_view variables,
                                                    std::string_view clauses_per_thousand) {
  const Result<std::uint64_t> n =
      parse_unsigned("--variables", variables, std::numeric_limits<std::uint64_t>::max());
  // Keeps the message but replaces parse_unsigned's usage code, since a bad difficulty counts as
  // bad input.
  if (!n)
    return Failure{exit_bad_input, n.failure().message};
  const Result<std::uint64_t> k = parse_unsigned("--clauses-per-thousand", clauses_per_thousand,
                                                 std::numeric_limits<std::uint32_t>::max());
  if (!k)
    return Failure{exit_bad_input, k.failure().message};
  Result<satisfiability::Difficulty> difficulty =
      host::generator_difficulty(*n, *k, {"--variables", "--clauses-per-thousand"});
  if (!difficulty)
    return difficulty;
  if (Result<void> fits = host::check_instance_fits(*difficulty); !fits)
    return std::move(fits).failure();
  return difficulty;
}

Result<unsigned> parse_jobs(const std::optional<std::string>& text) {
  if (!text)
    return std::min(usable_cpus().count, max_jobs);
  const Result<std::uint64_t> jobs = parse_unsigned("--jobs", *text, max_jobs);
  if (!jobs)
    return jobs.failure();
  if (*jobs == 0)
    return Failure{exit_usage, "--jobs 0: at least one run must go at a time"};
  // The cast loses nothing, as the value is at most max_jobs.
  return static_cast<unsigned>(*jobs);
}

} // namespace zun::cli
