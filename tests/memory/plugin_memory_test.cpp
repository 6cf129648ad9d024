// The memory counters of the built plug-ins, loaded with dlopen as a host loads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/abi_challenge.hpp"
#include "runtime/plugin_call.hpp"
#include "runtime/plugin_library.hpp"
#include "save_behaviour.hpp"
#include "zun/plugin.h"

namespace {

using zun::host::AbiChallenge;
using zun::host::PluginLibrary;
using zun::satisfiability::Challenge;

struct Counters {
  std::int64_t current;
  std::int64_t total;
  std::int64_t high_water;
  bool operator==(const Counters&) const = default;
};

void PrintTo(const Counters& c, std::ostream* out) {
  *out << "{current " << c.current << ", total " << c.total << ", high-water " << c.high_water
       << "}";
}

Counters memory(const zun::host::MeterReading& meters) {
  return {meters.current, meters.total, meters.max};
}

struct LoadedPlugin {
  std::unique_ptr<PluginLibrary> library;
  Counters at_load{};

  Counters counters() const { return memory(library->read_meters()); }
};

// Each plug-in is loaded once per process; its counters as they were right after loading are
// kept, whatever the host allocated before.
const LoadedPlugin& plugin(const std::string& build) {
  static std::map<std::string, LoadedPlugin> loaded;
  if (auto found = loaded.find(build); found != loaded.end())
    return found->second;
  LoadedPlugin p{
      PluginLibrary::load(build == "metered" ? ZUN_PLUGIN_METERED : ZUN_PLUGIN_UNMETERED)};
  p.at_load = p.counters();
  *p.library->fuel_remaining = INT64_MAX; // not about fuel
  return loaded.emplace(build, std::move(p)).first->second;
}

// A satisfiable random 3-literal formula: every clause has a literal that agrees with a hidden
// assignment (splitmix64 draws, so the instance is the same on every run).
Challenge host_challenge(std::uint64_t num_variables, std::uint64_t num_clauses,
                         std::vector<std::vector<std::int32_t>> extra = {}) {
  Challenge challenge;
  std::uint64_t state = num_variables * 1000 + num_clauses;
  auto next = [&state] {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  };
  auto hidden_true = [](std::uint64_t v) { return v % 3 != 0; };
  for (std::uint64_t c = 0; c < num_clauses; ++c) {
    std::vector<std::int32_t> clause;
    for (int k = 0; k < 3; ++k) {
      const std::uint64_t v = 1 + next() % num_variables;
      const bool positive = k == 0 ? hidden_true(v) : (next() & 1) != 0;
      clause.push_back(positive ? static_cast<std::int32_t>(v) : -static_cast<std::int32_t>(v));
    }
    challenge.clauses.push_back(clause);
  }
  for (auto& clause : extra)
    challenge.clauses.push_back(std::move(clause));
  challenge.seed[0] = 7;
  challenge.num_variables = num_variables;
  return challenge;
}

using zun::testing::answer_save;
using zun::testing::SaveBehaviour;

// The host's side of one call: the text handed over in a heap block, the error released.
struct CallResult {
  std::string message; // empty: success
  Counters before, returned, after_release;
  std::int64_t text_size = 0;
  int saves = 0;
};

CallResult call(const LoadedPlugin& p, const zun_challenge& challenge, const char* text,
                SaveBehaviour behaviour = SaveBehaviour::Accept) {
  CallResult result;
  const zun::host::SaveHandler save = [&](const zun_solution*) -> zun_error* {
    ++result.saves;
    return answer_save(behaviour);
  };
  std::optional<std::string> hyperparameters;
  if (text != nullptr)
    hyperparameters = text;
  result.text_size = static_cast<std::int64_t>(hyperparameters ? hyperparameters->size() : 0);
  result.before = p.counters();
  const zun::host::CallEnd end =
      zun::host::call_plugin(*p.library, challenge, save, hyperparameters);
  result.returned = memory(*end.meters);
  result.message = end.error.value_or("");
  result.after_release = p.counters();
  return result;
}

class PluginMemory : public ::testing::TestWithParam<const char*> {
protected:
  const LoadedPlugin& loaded() { return plugin(GetParam()); }
};

TEST_P(PluginMemory, LoadingCountsNothing) {
  std::vector<std::string> host_before(100, std::string(300, 'h')); // the host's, before loading
  EXPECT_EQ(loaded().at_load, (Counters{0, 0, 0}));
}

TEST_P(PluginMemory, HostAllocationsAreNotCounted) {
  const Counters start = loaded().counters();
  void* raw = std::malloc(5000);
  auto* object = new std::uint64_t[700];
  std::string text(1000, 'x');
  text += text;
  std::vector<int> list(10000, 3);
  text.clear();
  text.shrink_to_fit();
  std::free(raw);
  delete[] object;
  EXPECT_EQ(loaded().counters(), start);
}

// Test names of the (build, case) pairs: metered_sparse_with_text and so on.
struct BuildAndCaseName {
  template <class Info> std::string operator()(const Info& info) const {
    return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
  }
};

struct SolveCase {
  const char* name;
  std::uint64_t num_variables;
  std::uint64_t num_clauses; // density 3.5 takes the sparse path, 4.4 the dense one
  const char* text;          // hyperparameter text or null
  bool panics;
};

void PrintTo(const SolveCase& c, std::ostream* out) {
  *out << c.name;
}

const SolveCase solve_cases[] = {
    {"sparse_without_text", 300, 1050, nullptr, false},
    {"sparse_with_text", 300, 1050, "{\"max_fuel_low\": 2e6}", false},
    {"dense_with_text", 200, 880, " \t{\"max_fuel_high\": 2e6, \"max_fuel_low\": 1}\r\n ", false},
    {"empty_object_text", 50, 100, "{}", false},
    {"malformed_text", 50, 100, "[1, 2]", true},
    {"trailing_characters", 50, 100, "{} x", true},
    {"empty_text", 50, 100, "", true},
};

class PluginSolve : public ::testing::TestWithParam<std::tuple<const char*, SolveCase>> {};

// The library's own allocations and releases balance; the host's text is a release of its size
// that was never counted as an allocation. Two identical calls count identically.
TEST_P(PluginSolve, CurrentEndsLowerByExactlyTheTextSize) {
  const auto& [build, c] = GetParam();
  const LoadedPlugin& p = plugin(build);
  const Challenge host = host_challenge(c.num_variables, c.num_clauses);
  const AbiChallenge abi(host);
  const CallResult first = call(p, abi.view(), c.text);
  const CallResult second = call(p, abi.view(), c.text);

  EXPECT_EQ(first.message, c.panics ? ZUN_PANIC_MESSAGE : "");
  EXPECT_EQ(first.after_release.current, first.before.current - first.text_size);
  if (!c.panics) {
    EXPECT_EQ(first.returned.current, first.before.current - first.text_size);
    EXPECT_GE(first.saves, 1);
    // At least the all-false assignment was counted.
    EXPECT_GE(first.returned.total - first.before.total,
              static_cast<std::int64_t>(c.num_variables));
  }
  EXPECT_EQ(second.after_release.current - second.before.current,
            first.after_release.current - first.before.current);
  EXPECT_EQ(second.after_release.total - second.before.total,
            first.after_release.total - first.before.total);
  EXPECT_GE(first.after_release.high_water, first.before.high_water);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, PluginSolve,
                         ::testing::Combine(::testing::Values("metered", "unmetered"),
                                            ::testing::ValuesIn(solve_cases)),
                         BuildAndCaseName());

struct ErrorCase {
  const char* name;
  std::vector<std::vector<std::int32_t>> extra_clauses;
  SaveBehaviour behaviour;
  const char* message_start;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.name;
}

const ErrorCase error_cases[] = {
    {"invalid_challenge", {{1, 0, 2}}, SaveBehaviour::Accept, "invalid challenge: clause 101"},
    {"variable_out_of_range", {{-4000}}, SaveBehaviour::Accept, "invalid challenge: clause 101"},
    {"callback_throws", {}, SaveBehaviour::Throw, ZUN_PANIC_MESSAGE},
    {"callback_returns_error", {}, SaveBehaviour::ReturnError, ""},
};

class PluginErrors : public ::testing::TestWithParam<std::tuple<const char*, ErrorCase>> {};

// Error values are the plug-in's allocations too: once the host releases them, nothing is held.
TEST_P(PluginErrors, BalanceOnceTheErrorIsReleased) {
  const auto& [build, c] = GetParam();
  const Challenge host = host_challenge(40, 100, c.extra_clauses);
  const AbiChallenge abi(host);
  const CallResult result = call(plugin(build), abi.view(), nullptr, c.behaviour);
  EXPECT_EQ(result.message.rfind(c.message_start, 0), 0u) << result.message;
  if (!result.message.empty())
    EXPECT_GT(result.returned.current, result.before.current); // the error is held by the host
  EXPECT_EQ(result.after_release.current, result.before.current);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, PluginErrors,
                         ::testing::Combine(::testing::Values("metered", "unmetered"),
                                            ::testing::ValuesIn(error_cases)),
                         BuildAndCaseName());

// 2^63 variables: the all-false assignment's size is beyond the address range (PTRDIFF_MAX
// bytes), a fault raised before any counter moves; only the panic error itself is counted.
TEST_P(PluginMemory, OversizedRequestFaultsWithoutCounting) {
  zun_challenge challenge{};
  challenge.num_variables = std::uint64_t{1} << 63;
  const CallResult result = call(loaded(), challenge, nullptr);
  EXPECT_EQ(result.message, ZUN_PANIC_MESSAGE);
  EXPECT_LT(result.returned.total - result.before.total, 1024);
  EXPECT_LT(result.returned.high_water, result.before.high_water + 1024);
  EXPECT_EQ(result.after_release.current, result.before.current);
}

// 2^50 variables fit a container but no allocator: the failure routine reports the request and
// ends the process instead of returning to the solver.
TEST_P(PluginMemory, AllocatorFailureEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zun_challenge challenge{};
  challenge.num_variables = std::uint64_t{1} << 50;
  EXPECT_DEATH(call(loaded(), challenge, nullptr),
               "memory allocation of 1125899906842624 bytes with alignment 16 failed");
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, PluginMemory, ::testing::Values("metered", "unmetered"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
