#include "cli/arguments.hpp"

#include "cli/usable_cpus.hpp"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <unistd.h>

#include <fmt/format.h>

#include "io/decimal.hpp"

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
  if (mantissa == 0)
    return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
      ++at;
    if (digits() == 0)
      return false;
  }
  return at == text.size();
}

} // namespace

Result<double> parse_real(std::string_view option, std::string_view text) {
  if (!is_decimal_real(text))
    return failure(exit_usage, "{} '{}' is not a non-negative decimal number", option, text);
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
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
  if (!(*value > 0))
    return failure(exit_usage, "{} '{}' is not a number of seconds above 0", option, text);
  return value;
}

std::uint64_t generated_clause_count(const satisfiability::Difficulty& difficulty) {
  const double count =
      std::floor(static_cast<double>(difficulty.num_variables) *
                 static_cast<double>(difficulty.clauses_per_thousand_variables) / 1000.0);
  if (!(count > 0))
    return 0;
  if (count >= 18446744073709551616.0)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count);
}

Result<satisfiability::Difficulty> parse_difficulty(std::string_view variables,
                                                    std::string_view clauses_per_thousand) {
  // The generator draws variables from the low 32 bits of the count taken as a signed number,
  // and 2^31 - 1 leaves its range empty; a literal cannot name a variable beyond that anyway.
  constexpr std::uint64_t max_variables = std::numeric_limits<std::int32_t>::max() - 1;
  const Result<std::uint64_t> n =
      parse_unsigned("--variables", variables, std::numeric_limits<std::uint64_t>::max());
  if (!n)
    return Failure{exit_bad_input, n.failure().message};
  if (*n == 0 || *n > max_variables)
    return failure(exit_bad_input,
                   "--variables {} is out of range: the generator takes 1 to {} variables", *n,
                   max_variables);
  const Result<std::uint64_t> k = parse_unsigned("--clauses-per-thousand", clauses_per_thousand,
                                                 std::numeric_limits<std::uint32_t>::max());
  if (!k)
    return Failure{exit_bad_input, k.failure().message};
  const satisfiability::Difficulty difficulty{*n, static_cast<std::uint32_t>(*k)};

  const std::uint64_t clauses = generated_clause_count(difficulty);
  const std::uint64_t literals_limit = std::numeric_limits<std::int64_t>::max() / 3;
  if (std::max<std::uint64_t>(clauses, 1) > literals_limit ||
      clauses * 3 > (std::numeric_limits<std::uint64_t>::max() / 2 - 3) / 4)
    return failure(exit_bad_input,
                   "{} variables at {} clauses per thousand give {} clauses, too many to count", *n,
                   *k, clauses);
  // Each clause is a list of its own (the list record and a heap block for its three literals),
  // and while it draws, the generator holds 3 variables and 3 signs of 4 bytes per clause.
  const double bytes =
      static_cast<double>(clauses) * (sizeof(satisfiability::Clause) + 32.0 + 24.0);
  const double memory =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (memory > 0 && bytes > memory)
    return failure(exit_bad_input,
                   "{} variables at {} clauses per thousand give {} clauses, about {:.1f} GiB, "
                   "more than this machine's {:.1f} GiB of memory",
                   *n, *k, clauses, bytes / 1073741824.0, memory / 1073741824.0);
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
  return static_cast<unsigned>(*jobs);
}

} // namespace zun::cli
