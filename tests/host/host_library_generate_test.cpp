// zun_host_generate, called across the host library's C ABI: the command's instance, and its
// refusals with the command's words and the flag that tells a size refusal apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "zun/host.h"

namespace {

using zun::satisfiability::Challenge;
using zun::satisfiability::Seed;

// Bytes 0, 1, 2 and so on: no two are alike, so a seed that came back shifted, reversed or cut
// short would fail the comparison.
Seed counting_seed() {
  Seed seed;
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<std::uint8_t>(i);
  return seed;
}

TEST(HostLibraryGenerate, TheInstanceOfTheGeneratorWithItsSeed) {
  const Seed seed = counting_seed();
  // The small cases are edges: 1 variable at 1000 per thousand gives a single clause, and 5
  // variables at 0 give none, so both arrays are empty.
  for (const auto& [n, k] :
       {std::pair<std::uint64_t, std::uint32_t>{300, 4267}, {1, 1000}, {5, 0}}) {
    // Starts at neither 0 nor 1, so a call that leaves the flag unwritten fails the check.
    std::uint32_t too_large = 7;
    zun_host_formula* formula = nullptr;
    ASSERT_EQ(zun_host_generate(seed.data(), n, k, &too_large, &formula), nullptr) << n;
    EXPECT_EQ(too_large, 0u);
    zun_host_formula_info info{};
    zun_host_formula_info_of(formula, &info);
    const Challenge expected = Challenge::generate_instance(seed, {n, k});
    EXPECT_EQ(std::memcmp(info.seed, seed.data(), seed.size()), 0);
    EXPECT_EQ(info.num_variables, n);
    EXPECT_EQ(info.json, 0u);
    ASSERT_EQ(info.num_clauses, expected.clauses.size());
    // The counts in info size the caller's arrays, so they must be read before the clauses are
    // copied out.
    std::vector<std::int32_t> literals(info.num_literals);
    std::vector<std::uint64_t> lengths(info.num_clauses);
    zun_host_formula_clauses(formula, literals.data(), lengths.data());
    const auto all = expected.clauses.literals();
    EXPECT_EQ(literals, std::vector<std::int32_t>(all.begin(), all.end()));
    // Literals come as one flat run, and the lengths mark where each clause ends: 3 each, even
    // with a single variable.
    EXPECT_EQ(lengths, std::vector<std::uint64_t>(expected.clauses.size(), 3));
    zun_host_formula_free(formula);
  }
}

struct Refusal {
  std::uint64_t variables;
  // 64 bits wide, so that a row can hold 2^32, one more than the largest rate accepted.
  std::uint64_t clauses_per_thousand;
  std::uint32_t too_large;
  std::string message; // its start
};

TEST(HostLibraryGenerate, RefusalsSayWhatIsWrong) {
  // The last row has both arguments at their greatest accepted values: 2147483646 * 4294967295 /
  // 1000 is 9223372026117357.57, given as ...358. Only this row, refused for its size, sets the
  // flag.
  const Refusal refusals[] = {
      {0, 4000, 0, "variables 0 is out of range: the generator takes 1 to 2147483646 variables"},
      {2147483647, 4000, 0, "variables 2147483647 is out of range"},
      {UINT64_MAX, 4000, 0, "variables 18446744073709551615 is out of range"},
      {10, std::uint64_t{1} << 32, 0,
       "clauses_per_thousand '4294967296' is too large: at most 4294967295"},
      {2147483646, UINT32_MAX, 1,
       "2147483646 variables at 4294967295 clauses per thousand give 9223372026117358 clauses, "
       "about"},
  };
  const Seed seed{};
  for (const Refusal& refusal : refusals) {
    std::uint32_t too_large = 7;
    zun_host_formula* formula = nullptr;
    zun_error* error = zun_host_generate(seed.data(), refusal.variables,
                                         refusal.clauses_per_thousand, &too_large, &formula);
    ASSERT_NE(error, nullptr) << refusal.message;
    // Searching back from position 0 can match only at the start, so whatever follows the expected
    // words is not compared.
    EXPECT_EQ(std::string(error->message).rfind(refusal.message, 0), 0u) << error->message;
    EXPECT_EQ(too_large, refusal.too_large) << refusal.message;
    EXPECT_EQ(formula, nullptr);
    // The message belongs to the error, so this comes after its last use.
    error->release(error);
  }
}

} // namespace
