// Bad and extreme input at the plug-in's entry point (both builds, through dlopen) and at the
// solver's entry: each case gets its clear error or its sound result, the library's own blocks
// all come back (__curr_memory_usage falls only by the host's text), and nothing is read out of
// range (the asan preset runs these too).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "runtime/plugin_call.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/run_challenge.hpp"
#include "satisfiability/vorant/mod.hpp"

namespace {

using zun::host::PluginLibrary;
using zun::host::RecordedCall;
using zun::satisfiability::ChallengeView;
using zun::satisfiability::ClauseView;

constexpr const char* panic_message = ZUN_PANIC_MESSAGE;

// A challenge in one flat literal array, as a host holding millions of clauses would keep it.
struct FlatChallenge {
  std::vector<std::int32_t> literals;
  std::vector<zun_clause> records;
  zun_challenge challenge{};

  FlatChallenge(std::uint64_t num_variables, const std::vector<std::vector<std::int32_t>>& list) {
    std::vector<std::size_t> starts;
    for (const auto& clause : list) {
      starts.push_back(literals.size());
      literals.insert(literals.end(), clause.begin(), clause.end());
    }
    for (std::size_t c = 0; c < list.size(); ++c)
      records.push_back({literals.data() + starts[c], list[c].size()});
    point(num_variables);
  }
  // num_clauses clauses of the same length, literal j of clause c being literal(c, j).
  template <class F>
  FlatChallenge(std::uint64_t num_variables, std::size_t num_clauses, std::size_t length,
                F literal) {
    literals.reserve(num_clauses * length);
    for (std::size_t c = 0; c < num_clauses; ++c)
      for (std::size_t j = 0; j < length; ++j)
        literals.push_back(literal(c, j));
    records.reserve(num_clauses);
    for (std::size_t c = 0; c < num_clauses; ++c)
      records.push_back({literals.data() + c * length, length});
    point(num_variables);
  }

private:
  void point(std::uint64_t num_variables) {
    challenge.num_variables = num_variables;
    challenge.clauses = records.data();
    challenge.num_clauses = records.size();
  }
};

bool satisfies(const FlatChallenge& flat, const std::vector<std::uint8_t>& values) {
  if (values.size() != flat.challenge.num_variables)
    return false;
  for (const zun_clause& clause : flat.records) {
    bool satisfied = false;
    for (std::uint64_t j = 0; j < clause.num_literals && !satisfied; ++j) {
      const std::int32_t lit = clause.literals[j];
      satisfied = (values[static_cast<std::size_t>(lit < 0 ? -lit : lit) - 1] != 0) == (lit > 0);
    }
    if (!satisfied)
      return false;
  }
  return true;
}

class BadInput : public ::testing::TestWithParam<const char*> {
protected:
  static const PluginLibrary& plugin() {
    static const auto metered = PluginLibrary::load(ZUN_PLUGIN_METERED);
    static const auto unmetered = PluginLibrary::load(ZUN_PLUGIN_UNMETERED);
    const PluginLibrary& chosen = std::string(GetParam()) == "metered" ? *metered : *unmetered;
    *chosen.fuel_remaining = std::numeric_limits<std::int64_t>::max();
    return chosen;
  }

  // One call, checking that the library gave back every block it took.
  static RecordedCall call(const zun_challenge& challenge,
                           const std::optional<std::string>& text = std::nullopt) {
    const std::int64_t before = plugin().read_meters().current;
    RecordedCall result = zun::host::record_call(plugin(), challenge, text);
    const auto text_size = static_cast<std::int64_t>(text ? text->size() : 0);
    EXPECT_EQ(plugin().read_meters().current - before, -text_size) << "a block was not released";
    return result;
  }
};

TEST_P(BadInput, InvalidChallengesAreRefusedWithWhatIsWrong) {
  struct Case {
    const char* name;
    std::uint64_t num_variables;
    std::vector<std::vector<std::int32_t>> clauses;
    std::string message;
  };
  const Case cases[] = {
      {"no variables", 0, {}, "invalid challenge: num_variables is 0"},
      {"no variables but clauses", 0, {{1}}, "invalid challenge: num_variables is 0"},
      {"literal 0", 3, {{1, 2}, {3, 0, 1}}, "invalid challenge: clause 2, literal 2 is 0"},
      {"above num_variables",
       3,
       {{1, -4}},
       "invalid challenge: clause 1, literal 2 (-4) names variable 4, above num_variables 3"},
      {"largest literal",
       5,
       {{2147483647}},
       "invalid challenge: clause 1, literal 1 (2147483647) names variable 2147483647, above "
       "num_variables 5"},
      {"smallest literal",
       5,
       {{1}, {-2147483647 - 1}},
       "invalid challenge: clause 2, literal 1 is -2147483648, which has no negation"},
  };
  for (const Case& c : cases) {
    const FlatChallenge flat(c.num_variables, c.clauses);
    const RecordedCall result = call(flat.challenge);
    EXPECT_EQ(result.error, c.message) << c.name;
    EXPECT_TRUE(result.saves.empty()) << c.name << ": nothing may be saved";
  }
}

TEST_P(BadInput, AnEmptyClauseEndsTheSearchAfterTheFirstSave) {
  const FlatChallenge flat(3, {{1, 2}, {}, {-3}});
  const RecordedCall result = call(flat.challenge);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.saves, (std::vector<std::vector<std::uint8_t>>{{0, 0, 0}}));
}

TEST_P(BadInput, AClauseOfAMillionLiterals) {
  // Variables 1..1000 again and again, all positive, beside short clauses that force the rest.
  constexpr std::size_t length = 1'000'000;
  FlatChallenge flat(1000, 1, length, [](std::size_t, std::size_t j) {
    return static_cast<std::int32_t>(j % 1000 + 1);
  });
  const RecordedCall result = call(flat.challenge, R"({"max_fuel": 1e7})");
  EXPECT_FALSE(result.error);
  ASSERT_EQ(result.saves.size(), 2u);
  EXPECT_TRUE(satisfies(flat, result.saves[1]));

  // The same length as a tautology (v and -v): cleaned away, so any assignment satisfies.
  FlatChallenge tautology(1000, 1, length, [](std::size_t, std::size_t j) {
    const auto v = static_cast<std::int32_t>(j % 1000 + 1);
    return j % 2000 < 1000 ? v : -v;
  });
  const RecordedCall cleaned = call(tautology.challenge);
  EXPECT_FALSE(cleaned.error);
  ASSERT_GE(cleaned.saves.size(), 1u);
  EXPECT_TRUE(satisfies(tautology, cleaned.saves.back()));
}

TEST_P(BadInput, TenMillionClauses) {
  // Two-literal clauses over a million variables (density 10: the dense path), each satisfied by
  // its first literal being true; a small fuel budget keeps the search short.
  constexpr std::size_t num_clauses = 10'000'000;
  constexpr std::uint64_t n = 1'000'000;
  FlatChallenge flat(n, num_clauses, 2, [](std::size_t c, std::size_t j) {
    const auto v = static_cast<std::int32_t>((c * 7 + j * 13) % n + 1);
    return j == 0 ? v : -static_cast<std::int32_t>((c * 3 + 1) % n + 1);
  });
  const RecordedCall result = call(flat.challenge, R"({"max_fuel_high": 1e6})");
  EXPECT_FALSE(result.error);
  ASSERT_GE(result.saves.size(), 1u);
  EXPECT_EQ(result.saves[0], std::vector<std::uint8_t>(n, 0));
  if (result.saves.size() == 2)
    EXPECT_TRUE(satisfies(flat, result.saves[1]));
}

TEST_P(BadInput, HyperparameterTexts) {
  const FlatChallenge flat(2, {{1, 2}});
  std::string huge_object = R"({"max_fuel": 1e6, "padding": ")";
  huge_object.append(10'000'000, 'x');
  huge_object += "\"}";
  std::string huge_garbage(10'000'000, ' ');
  huge_garbage += "{}x";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"10 MB object", huge_object, true},
      {"10 MB of blanks, then trailing characters", huge_garbage, false},
      {"127 levels", "{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}", true},
      {"128 levels", "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}", false},
      {"a million levels",
       "{\"a\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}", false},
      {"a million open objects", std::string(1'000'000, '{'), false},
      {"invalid UTF-8 in a string", "{\"a\": \"\xff\xfe\"}", false},
      {"overlong UTF-8 in a key", "{\"\xc0\xaf\": 1}", false},
      {"UTF-16 surrogate as UTF-8", "{\"a\": \"\xed\xa0\x80\"}", false},
      {"lone surrogate escape", R"({"a": "\ud800"})", false},
      {"valid UTF-8", "{\"caf\xc3\xa9\": \"\xf0\x9f\x98\x80\"}", true},
      {"byte order mark", "\xef\xbb\xbf{}", false},
      {"NUL, then trailing characters", std::string("{}\0x", 4), false},
      {"NUL inside a string", std::string("{\"a\": \"\0\"}", 10), false},
  };
  for (const Case& c : cases) {
    const RecordedCall result = call(flat.challenge, c.text);
    if (c.accepted) {
      EXPECT_FALSE(result.error) << c.name;
      EXPECT_EQ(result.saves.size(), 2u) << c.name;
    } else {
      EXPECT_EQ(result.error, panic_message) << c.name;
      EXPECT_TRUE(result.saves.empty()) << c.name << ": the solver may not run";
    }
  }
}

// Per-variable arrays that cannot exist: a size no vector can hold is a capacity overflow, a
// fault the guard turns into the panic error; a size that fits but that the allocator refuses
// ends the process through the allocation-failure routine, which names the request.
TEST_P(BadInput, HugeNumVariables) {
  const FlatChallenge beyond_vectors(std::numeric_limits<std::uint64_t>::max(), {{1, -2}});
  const RecordedCall overflow = call(beyond_vectors.challenge);
  EXPECT_EQ(overflow.error, panic_message);
  EXPECT_TRUE(overflow.saves.empty());

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const FlatChallenge beyond_memory(std::uint64_t{1} << 50, {{1, -2}});
  EXPECT_EXIT((void)zun::host::record_call(plugin(), beyond_memory.challenge),
              ::testing::KilledBySignal(SIGABRT),
              "vorant: memory allocation of 1125899906842624 bytes with alignment [0-9]+ failed");
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, BadInput, ::testing::Values("metered", "unmetered"),
                         [](const auto& info) { return std::string(info.param); });

// The host running a challenge whose per-variable arrays the allocator refuses: the worker ends
// through the allocation-failure routine, the host survives, reports the run as out of memory
// with the routine's line and never calls it a success.
TEST(HostRun, AllocationFailureInTheWorker) {
  const auto loaded = zun::host::PluginLibrary::load(ZUN_PLUGIN_METERED);
  zun::satisfiability::Challenge challenge;
  challenge.num_variables = std::uint64_t{1} << 50;
  challenge.clauses = {{1, -2}};
  const zun::host::RunResult result = zun::host::run_challenge(*loaded, challenge, {});
  EXPECT_EQ(result.outcome, zun::host::Outcome::out_of_memory) << result.error;
  EXPECT_EQ(result.error,
            "vorant: memory allocation of 1125899906842624 bytes with alignment 16 failed");
  EXPECT_EQ(result.signal, SIGABRT);
  EXPECT_EQ(result.saves, 0u);
  EXPECT_NE(result.plugin_stderr.find(
                "vorant: memory allocation of 1125899906842624 bytes with alignment"),
            std::string::npos)
      << result.plugin_stderr;
}

// The solver's own entry refuses what it cannot read safely, whoever calls it.
TEST(SolverEntry, RefusesInvalidChallengesBeforeSaving) {
  const std::vector<std::int32_t> zero{1, 0};
  const std::vector<std::int32_t> above{2, -9};
  const std::vector<std::int32_t> smallest{-2147483647 - 1};
  struct Case {
    std::uint64_t num_variables;
    const std::vector<std::int32_t>* clause;
    std::string message;
  };
  const Case cases[] = {
      {0, nullptr, "invalid challenge: num_variables is 0"},
      {4, &zero, "invalid challenge: clause 1, literal 2 is 0"},
      {4, &above,
       "invalid challenge: clause 1, literal 2 (-9) names variable 9, above "
       "num_variables 4"},
      {4, &smallest,
       "invalid challenge: clause 1, literal 1 is -2147483648, which has no negation"},
  };
  for (const Case& c : cases) {
    std::vector<ClauseView> views;
    if (c.clause != nullptr)
      views.push_back({c.clause->data(), c.clause->size()});
    ChallengeView view;
    view.num_variables = c.num_variables;
    view.clauses = views;
    zun::testing::RecordingSave save;
    const zun::vorant::MaybeError error =
        zun::vorant::solve_challenge(view, zun::vorant::SaveSolutionFn(save), std::nullopt);
    ASSERT_TRUE(error) << c.message;
    EXPECT_EQ(error->message, c.message);
    EXPECT_TRUE(save.saves.empty()) << c.message;
  }
}

} // namespace
