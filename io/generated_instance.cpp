/*
 * Screens a requested instance size before anything is allocated, then runs the generator behind a
 * barrier that turns exceptions into failures. The raw numbers are first narrowed into a
 * Difficulty, whose clause count is then estimated and weighed against overflow limits and
 * physical memory. Generation comes last and repeats none of these checks, so callers have to make
 * them beforehand. No state is kept between the calls.
 */
#include "io/generated_instance.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <unistd.h>

namespace zun::host {

using satisfiability::Challenge;
using satisfiability::Difficulty;

// The fraction is dropped: 250 variables at 4267 per thousand give 1066.75, so 1066 clauses.
std::uint64_t generated_clause_count(const Difficulty& difficulty) {
  const double count =
      std::floor(static_cast<double>(difficulty.num_variables) *
                 static_cast<double>(difficulty.clauses_per_thousand_variables) / 1000.0);
  if (!(count > 0))
    return 0;
  // The bound is 2^64, which a double holds exactly; converting a value that large to 64 bits
  // would be undefined.
  if (count >= 18446744073709551616.0)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count);
}

Result<Difficulty> generator_difficulty(std::uint64_t variables, std::uint64_t clauses_per_thousand,
                                        const DifficultyNames& names) {
  if (variables == 0 || variables > max_generated_variables)
    return failure(exit_bad_input, "{} {} is out of range: the generator takes 1 to {} variables",
                   names.variables, variables, max_generated_variables);
  constexpr std::uint64_t max_density = std::numeric_limits<std::uint32_t>::max();
  // Must precede the narrowing cast below, which would turn 4294967296 into 0.
  if (clauses_per_thousand > max_density)
    return failure(exit_bad_input, "{} '{}' is too large: at most {}", names.clauses_per_thousand,
                   clauses_per_thousand, max_density);
  return Difficulty{variables, static_cast<std::uint32_t>(clauses_per_thousand)};
}

Result<void> check_instance_fits(const Difficulty& difficulty) {
  const std::uint64_t n = difficulty.num_variables;
  const std::uint32_t k = difficulty.clauses_per_thousand_variables;
  const std::uint64_t clauses = generated_clause_count(difficulty);
  const std::uint64_t literals_limit = std::numeric_limits<std::int64_t>::max() / 3;
  // The first test also refuses a saturated count and keeps clauses * 3 from wrapping in the
  // second, tighter one.
  if (std::max<std::uint64_t>(clauses, 1) > literals_limit ||
      clauses * 3 > (std::numeric_limits<std::uint64_t>::max() / 2 - 3) / 4)
    return failure(exit_bad_input,
                   "{} variables at {} clauses per thousand give {} clauses, too many to count", n,
                   k, clauses);
  // Each clause is a list of its own (the list record and a heap block for its three literals),
  // and while it draws, the generator holds 3 variables and 3 signs of 4 bytes per clause.
  const double bytes =
      static_cast<double>(clauses) * (sizeof(satisfiability::Clause) + 32.0 + 24.0);
  const double memory =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  // sysconf returns -1 for a value it cannot give; a product that is not positive skips this test.
  if (memory > 0 && bytes > memory)
    return failure(exit_bad_input,
                   "{} variables at {} clauses per thousand give {} clauses, about {:.1f} GiB, "
                   "more than this machine's {:.1f} GiB of memory",
                   n, k, clauses, bytes / 1073741824.0, memory / 1073741824.0);
  return {};
}

Result<Challenge> generate_challenge(const satisfiability::Seed& seed,
                                     const Difficulty& difficulty) {
  // bad_alloc derives from std::exception, so its handler has to come first to be reached.
  try {
    return Challenge::generate_instance(seed, difficulty);
  } catch (const std::bad_alloc&) {
    return Failure{exit_bad_input, "not enough memory to generate the instance"};
  } catch (const std::exception& fault) {
    return failure(exit_bad_input, "cannot generate the instance: {}", fault.what());
  }
}

} // namespace zun::host
