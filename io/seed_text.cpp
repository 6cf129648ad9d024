/*
 * Length picks the reading: text as long as a whole seed in hexadecimal goes to the shared hex
 * reader, anything else must be a decimal number, and each refusal has its own message.
 */
#include "io/seed_text.hpp"

#include <cstdint>

#include "challenges/satisfiability/text_forms.hpp"
#include "io/decimal.hpp"

namespace zun::host {

Result<satisfiability::Seed> parse_seed(std::string_view text) {
  satisfiability::Seed seed{};
  // Tested first, so 64 decimal digits are taken as hexadecimal.
  if (text.size() == 2 * seed.size()) {
    if (const auto hex = satisfiability::read_seed(text))
      return *hex;
    return Failure{exit_bad_input, "a 64-character seed must be 64 hexadecimal digits"};
  }
  if (text.empty()) {
    return Failure{exit_bad_input, "the seed is empty"};
  }
  if (!all_digits(text)) {
    return Failure{exit_bad_input,
                   "a seed is 64 hexadecimal digits or a decimal integer below 2^64"};
  }
  const auto value = parse_decimal(text, UINT64_MAX);
  if (!value) {
    return Failure{exit_bad_input, "a decimal seed must be below 2^64 (18446744073709551616)"};
  }
  // For 258 (0x0102) seed[0] becomes 2 and seed[1] 1; the rest stay zero from seed{}.
  for (std::size_t i = 0; i < 8; ++i)
    seed[i] = static_cast<std::uint8_t>(*value >> (8 * i));
  return seed;
}

std::string seed_hex(const satisfiability::Seed& seed) {
  return satisfiability::write_seed(seed);
}

} // namespace zun::host
