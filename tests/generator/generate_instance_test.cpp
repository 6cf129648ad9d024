#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "challenges/satisfiability/generate_instance.hpp"

namespace zun::satisfiability {
namespace {

Seed zero_seed() {
  return Seed{};
}

Seed counting_seed() {
  Seed seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<std::uint8_t>(i);
  return seed;
}

struct WorkedExample {
  const char* name;
  Seed seed;
  Difficulty difficulty;
  std::size_t num_clauses;
  std::vector<Clause> first;
  Clause last;

  friend void PrintTo(const WorkedExample& example, std::ostream* out) { *out << example.name; }
};

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, FirstAndLastClauses) {
  const WorkedExample& example = GetParam();
  const Challenge challenge = Challenge::generate_instance(example.seed, example.difficulty);
  EXPECT_EQ(challenge.seed, example.seed);
  EXPECT_EQ(challenge.num_variables, example.difficulty.num_variables);
  ASSERT_EQ(challenge.clauses.size(), example.num_clauses);
  for (std::size_t i = 0; i < example.first.size(); ++i)
    EXPECT_EQ(challenge.clauses[i], example.first[i]) << "clause " << i;
  EXPECT_EQ(challenge.clauses.back(), example.last);
}

INSTANTIATE_TEST_SUITE_P(
    Generator, WorkedExamples,
    testing::Values(WorkedExample{"zero_seed_n10_k4000",
                                  zero_seed(),
                                  {10, 4000},
                                  40,
                                  {{-2, 8, 9}, {-10, -10, -9}, {3, -10, -2}, {7, 9, 4}},
                                  {-1, -4, 2}},
                    WorkedExample{"counting_seed_n3_k5000",
                                  counting_seed(),
                                  {3, 5000},
                                  15,
                                  {{2, 1, 2}, {1, 1, 2}, {2, -2, 1}},
                                  {-2, -3, -3}}),
    [](const testing::TestParamInfo<WorkedExample>& info) { return info.param.name; });

// r = 1431655766 just exceeds 2^32 / 3: t = 2^32 - 2 r, so a third of all draws are rejected and
// every clause after the first rejection depends on the rejected words being dropped. The
// clauses were computed by an independent model of the generator.
TEST(Generator, HeavyRejectionStream) {
  const Challenge challenge = Challenge::generate_instance(counting_seed(), {1431655766, 1});
  EXPECT_EQ(generator::rejection_zone(1431655766), UINT32_MAX - 1431655764);
  ASSERT_EQ(challenge.clauses.size(), 1431655u);
  EXPECT_EQ(challenge.clauses[0], (Clause{600482763, -60162785, 885925774}));
  EXPECT_EQ(challenge.clauses[1], (Clause{-889213189, 559475379, -147787415}));
  EXPECT_EQ(challenge.clauses.back(), (Clause{1299984753, -1292890162, -380537854}));
}

TEST(Generator, SameSeedAndDifficultyGiveTheSameClauses) {
  const Difficulty difficulty{5000, 4267};
  const Challenge first = Challenge::generate_instance(counting_seed(), difficulty);
  const Challenge second = Challenge::generate_instance(counting_seed(), difficulty);
  EXPECT_EQ(first.clauses, second.clauses);
  Seed other = counting_seed();
  other[31] ^= 1; // the whole seed keys the stream
  EXPECT_NE(Challenge::generate_instance(other, difficulty).clauses, first.clauses);
}

TEST(Generator, EveryClauseHoldsThreeLiteralsInRange) {
  const Difficulty difficulty{1000, 4200};
  const Challenge challenge = Challenge::generate_instance(zero_seed(), difficulty);
  ASSERT_EQ(challenge.clauses.size(), 4200u);
  std::vector<int> seen(2 * difficulty.num_variables + 1, 0);
  for (const auto clause : challenge.clauses) {
    ASSERT_EQ(clause.size(), 3u);
    for (Literal literal : clause) {
      ASSERT_NE(literal, 0);
      ASSERT_LE(literal < 0 ? -static_cast<std::int64_t>(literal) : literal, 1000);
      ++seen[static_cast<std::size_t>(literal + 1000)];
    }
  }
  // 12600 literals over 2000 values: a sampler stuck on part of the range would leave gaps.
  std::size_t missing = 0;
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (i != 1000 && seen[i] == 0)
      ++missing;
  EXPECT_LT(missing, 20u);
}

TEST(Generator, OneVariableGivesOnlyItsTwoLiterals) {
  const Challenge challenge = Challenge::generate_instance(counting_seed(), {1, 30000});
  ASSERT_EQ(challenge.clauses.size(), 30u);
  int positive = 0, negative = 0;
  for (const auto clause : challenge.clauses)
    for (Literal literal : clause) {
      ASSERT_TRUE(literal == 1 || literal == -1) << literal;
      (literal > 0 ? positive : negative)++;
    }
  EXPECT_GT(positive, 0);
  EXPECT_GT(negative, 0);
}

TEST(Generator, ZeroPerThousandGivesNoClauses) {
  const Challenge challenge = Challenge::generate_instance(counting_seed(), {500, 0});
  EXPECT_TRUE(challenge.clauses.empty());
  EXPECT_EQ(challenge.num_variables, 500u);
  EXPECT_EQ(challenge.seed, counting_seed());
}

// All variables come before the first sign, so one more clause keeps the variables of the
// others and moves every sign to another word.
TEST(Generator, VariablesAreDrawnBeforeSigns) {
  const Challenge forty = Challenge::generate_instance(zero_seed(), {10, 4000});
  const Challenge forty_one = Challenge::generate_instance(zero_seed(), {10, 4100});
  ASSERT_EQ(forty.clauses.size(), 40u);
  ASSERT_EQ(forty_one.clauses.size(), 41u);
  std::size_t same_sign = 0;
  for (std::size_t i = 0; i < 40; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      const Literal a = forty.clauses[i][j], b = forty_one.clauses[i][j];
      EXPECT_EQ(std::abs(a), std::abs(b)) << "clause " << i << " position " << j;
      same_sign += (a > 0) == (b > 0);
    }
  EXPECT_LT(same_sign, 120u);
}

TEST(Generator, ClauseCountMultipliesBeforeDividing) {
  struct Case {
    Difficulty difficulty;
    std::uint64_t count;
  };
  const Case cases[] = {
      {{100, 4267}, 426}, // 426.7 rounds down
      {{10, 4000}, 40},
      {{3, 5000}, 15},
      {{999, 1}, 0}, // 0.999
      {{1000, 1}, 1},
      {{7, 0}, 0},
      {{1000000, 4200}, 4200000},
      {{25, 4600}, 115},                              // 25 x (4600 / 1000.0) would give 114.99...
      {{36, 750}, 27},                                // (36 / 1000.0) x 750 would give 26.99...
      {{2147483646, 4294967295u}, 9223372026117358u}, // the double product, floored
  };
  for (const Case& c : cases)
    EXPECT_EQ(generator::clause_count(c.difficulty), c.count)
        << c.difficulty.num_variables << " x " << c.difficulty.clauses_per_thousand_variables;
}

TEST(Generator, RejectionZone) {
  struct Case {
    std::uint32_t r, zone;
  };
  const Case cases[] = {
      {1, UINT32_MAX},        // t = 0: every draw accepted
      {2, UINT32_MAX},        // 2^32 is a multiple of 2
      {3, UINT32_MAX - 1},    // t = 1
      {100, UINT32_MAX - 96}, // t = 96
      {1000000, UINT32_MAX - 967296},
      {2147483646, UINT32_MAX - 4}, // 2^32 = 2 r + 4
  };
  for (const Case& c : cases)
    EXPECT_EQ(generator::rejection_zone(c.r), c.zone) << "r = " << c.r;
}

TEST(Generator, StateFromBytes) {
  std::uint64_t s[4];
  std::array<std::uint8_t, 32> bytes{};
  generator::state_from_bytes(bytes, s); // all zero: the SplitMix64 fill from 0
  EXPECT_EQ(s[0], 0xE220A8397B1DCDAFu);
  EXPECT_EQ(s[1], 0x6E789E6AA1B965F4u);
  EXPECT_EQ(s[2], 0x06C45D188009454Fu);
  EXPECT_EQ(s[3], 0xF88BB8A8724C81ECu);

  bytes[31] = 0x80; // one set bit anywhere keeps the bytes themselves
  generator::state_from_bytes(bytes, s);
  EXPECT_EQ(s[0], 0u);
  EXPECT_EQ(s[1], 0u);
  EXPECT_EQ(s[2], 0u);
  EXPECT_EQ(s[3], 0x8000000000000000u);

  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i);
  generator::state_from_bytes(bytes, s);
  EXPECT_EQ(s[0], 0x0706050403020100u);
  EXPECT_EQ(s[1], 0x0f0e0d0c0b0a0908u);
  EXPECT_EQ(s[2], 0x1716151413121110u);
  EXPECT_EQ(s[3], 0x1f1e1d1c1b1a1918u);
}

// Feeds draw_variable a fixed sequence of words and counts what it consumes.
struct ScriptedWords {
  std::deque<std::uint64_t> words;
  std::size_t consumed = 0;
  std::uint64_t operator()() {
    const std::uint64_t word = words.front();
    words.pop_front();
    ++consumed;
    return word;
  }
};

TEST(Generator, DrawVariableRejectsOutsideTheZone) {
  const std::uint32_t zone3 = generator::rejection_zone(3);
  // 0x55555555 * 3 = 0xffffffff: low half all ones, the one rejected value for r = 3.
  // 0xaaaaaaaa * 3 = 0x1fffffffe: low half equals the zone, accepted, variable 1 + 1.
  ScriptedWords words{{0x55555555'00000000ULL, 0xaaaaaaaa'12345678ULL}};
  EXPECT_EQ(generator::draw_variable(words, 3, zone3), 2);
  EXPECT_EQ(words.consumed, 2u);

  // Only the upper 32 bits of a word count; the top value maps to r.
  ScriptedWords top{{0xffffffff'ffffffffULL}};
  EXPECT_EQ(generator::draw_variable(top, 3, zone3), 3);
  ScriptedWords bottom{{0x00000000'ffffffffULL}};
  EXPECT_EQ(generator::draw_variable(bottom, 3, zone3), 1);

  // r = 100: the zone ends at 2^32 - 97; products are multiples of 4 in their low half.
  const std::uint32_t zone100 = generator::rejection_zone(100);
  // 0x428f5c28 * 100 = 0x19_ffffffa0: low half 2^32 - 96, the smallest rejected value.
  // 0x7fffffff * 100 = 0x31_ffffff9c: low half 2^32 - 100, accepted, variable 1 + 0x31.
  ScriptedWords hundred{{0x428f5c28'00000000ULL, 0x7fffffff'00000000ULL}};
  EXPECT_EQ(generator::draw_variable(hundred, 100, zone100), 50);
  EXPECT_EQ(hundred.consumed, 2u);
}

TEST(Generator, BadVariableCountsAreRejected) {
  const std::uint64_t empty_ranges[] = {
      0,
      2147483647,             // 2^31 - 1: b + 1 wraps
      2147483648,             // low 32 bits negative
      4294967295,             // -1
      std::uint64_t{1} << 32, // low 32 bits zero although the count is not
      (std::uint64_t{7} << 32) | 0x80000001u,
  };
  for (std::uint64_t n : empty_ranges) {
    EXPECT_THROW(generator::variable_range(n), std::invalid_argument) << n;
    EXPECT_THROW(Challenge::generate_instance(zero_seed(), {n, 4000}), std::invalid_argument) << n;
  }
  try {
    Challenge::generate_instance(zero_seed(), {0, 4000});
    ADD_FAILURE() << "no fault for 0 variables";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("num_variables 0"), std::string::npos) << error.what();
  }
}

TEST(Generator, VariableRangeIsTheLow32Bits) {
  EXPECT_EQ(generator::variable_range(1), 1u);
  EXPECT_EQ(generator::variable_range(2147483646), 2147483646u);
  EXPECT_EQ(generator::variable_range((std::uint64_t{1} << 32) + 5), 5u);
  // The challenge still carries all 64 bits of the count.
  const Challenge challenge =
      Challenge::generate_instance(zero_seed(), {(std::uint64_t{1} << 32) + 5, 0});
  EXPECT_EQ(challenge.num_variables, (std::uint64_t{1} << 32) + 5);
}

TEST(Generator, OverflowingClauseCountsAreRejected) {
  const Difficulty overflowing[] = {
      {(std::uint64_t{1} << 63) + 5, 1000},  // 2^63 clauses: 3 x count overflows
      {0xffffffff'00000005ULL, 4294967295u}, // saturates at 2^64 - 1
      {(std::uint64_t{1} << 61) + 5, 1000},  // 3 x 2^61 four-byte values
  };
  for (const Difficulty& difficulty : overflowing) {
    EXPECT_THROW(generator::clause_count(difficulty), std::length_error)
        << difficulty.num_variables;
    EXPECT_THROW(Challenge::generate_instance(zero_seed(), difficulty), std::length_error)
        << difficulty.num_variables;
  }
  // Every count below both limits fits the flat record's literal array, so the limits above are
  // the only length errors; beyond them only the allocator can refuse.
  const Difficulty largest{(std::uint64_t{1} << 61) / 3 * 1000 / 1000, 1000};
  EXPECT_LE(3 * generator::clause_count(largest), FlatClauses().max_size());
}

} // namespace
} // namespace zun::satisfiability
