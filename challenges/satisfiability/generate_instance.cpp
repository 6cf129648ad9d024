// The random 3-literal instance of a seed and a difficulty. Every draw, its order and the range
// sampling are fixed, so anyone holding the seed rebuilds the same clauses.
#include "challenges/satisfiability/generate_instance.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "challenges/satisfiability/chacha12.hpp"
#include "challenges/satisfiability/xoshiro256pp.hpp"

namespace zun::satisfiability {

namespace generator {

namespace {

[[noreturn]] void throw_too_many_clauses(const Difficulty& difficulty, std::uint64_t count) {
  throw std::length_error(
      "generate_instance: " + std::to_string(difficulty.num_variables) + " variables at " +
      std::to_string(difficulty.clauses_per_thousand_variables) + " clauses per thousand give " +
      std::to_string(count) + " clauses, too many to hold their literals");
}

} // namespace

std::uint32_t variable_range(std::uint64_t num_variables) {
  const auto b = static_cast<std::int32_t>(static_cast<std::uint32_t>(num_variables));
  if (b <= 0 || b == INT32_MAX)
    throw std::invalid_argument(
        "generate_instance: num_variables " + std::to_string(num_variables) +
        " gives an empty variable range (its low 32 bits, read as a signed 32-bit number, must "
        "be between 1 and 2147483646)");
  return static_cast<std::uint32_t>(b);
}

std::uint64_t clause_count(const Difficulty& difficulty) {
  const double product = static_cast<double>(difficulty.num_variables) *
                         static_cast<double>(difficulty.clauses_per_thousand_variables);
  const double floored = std::floor(product / 1000.0);
  std::uint64_t count = 0;
  if (floored >= 0x1.0p64)
    count = UINT64_MAX;
  else if (floored > 0.0)
    count = static_cast<std::uint64_t>(floored);
  // 3 literals per clause must be a signed 64-bit count, and 4 bytes each at most 2^63 - 4.
  constexpr std::uint64_t max_literals = static_cast<std::uint64_t>(INT64_MAX);
  constexpr std::uint64_t max_array_literals = ((std::uint64_t{1} << 63) - 4) / 4;
  if (std::max<std::uint64_t>(count, 1) > max_literals / 3 || count * 3 > max_array_literals)
    throw_too_many_clauses(difficulty, count);
  return count;
}

void state_from_bytes(const std::array<std::uint8_t, 32>& bytes, std::uint64_t (&s)[4]) {
  bool all_zero = true;
  for (std::size_t j = 0; j < 4; ++j) {
    s[j] = 0;
    for (std::size_t byte = 0; byte < 8; ++byte)
      s[j] |= static_cast<std::uint64_t>(bytes[8 * j + byte]) << (8 * byte);
    all_zero = all_zero && s[j] == 0;
  }
  if (all_zero)
    splitmix64_fill(0, s);
}

void seed_state(const Seed& seed, std::uint64_t (&s)[4]) {
  ChaCha12Stream stream(seed, 0);
  std::array<std::uint8_t, 32> bytes;
  for (std::uint8_t& byte : bytes)
    byte = static_cast<std::uint8_t>(stream.next_word());
  state_from_bytes(bytes, s);
}

FlatClauses::LiteralArray generate_literals(const Seed& seed, const Difficulty& difficulty) {
  const std::uint32_t r = variable_range(difficulty.num_variables);
  const std::uint64_t num_clauses = clause_count(difficulty);
  const std::uint32_t zone = rejection_zone(r);
  std::uint64_t s[4];
  seed_state(seed, s);
  auto next_word = [&s] { return xoshiro256pp_next(s); };

  FlatClauses::LiteralArray literals;
  if (num_clauses > literals.max_size() / 3)
    throw std::length_error("generate_instance: " + std::to_string(num_clauses) +
                            " clauses are more than a clause list can hold");
  literals.resize(3 * num_clauses);

  // Every variable is drawn before the first sign. The literals hold the variables until the
  // signs arrive, so no separate variable array is needed. Both loops issue more instructions
  // than the generator's own dependency chain needs; unrolled 4 times, the loop overhead goes and
  // the sign pass takes 0.87 of its time (12.6 million literals).
#pragma clang loop unroll_count(4)
  for (Literal& literal : literals)
    literal = draw_variable(next_word, r, zone);
    // Sign from bit 63: 1 keeps the variable, 0 negates it. The bit is random, so a branch on it
    // would be mispredicted half the time; negating through a mask took this pass from 50 ms to
    // 18 ms for 4.2 million clauses.
#pragma clang loop unroll_count(4)
  for (Literal& literal : literals) {
    const Literal negate = static_cast<Literal>(next_word() >> 63) - 1; // all ones or zero
    literal = (literal ^ negate) - negate;
  }
  return literals;
}

} // namespace generator

Challenge Challenge::generate_instance(const Seed& seed, const Difficulty& difficulty) {
  Challenge challenge;
  challenge.seed = seed;
  challenge.num_variables = difficulty.num_variables;
  challenge.clauses = FlatClauses::of_width(generator::generate_literals(seed, difficulty), 3);
  return challenge;
}

} // namespace zun::satisfiability
