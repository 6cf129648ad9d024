// The plug-ins through dlopen, as any host loads them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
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

// Checks nothing, so a test can also build a challenge the plug-in has to refuse, such as one with
// 0 variables. The first member of Challenge stays value-initialized.
Challenge host_challenge(std::uint64_t num_variables,
                         std::vector<std::vector<std::int32_t>> clauses) {
  return {{}, num_variables, std::move(clauses)};
}

using zun::testing::answer_save;
using zun::testing::SaveBehaviour;

struct Saves {
  SaveBehaviour behaviour = SaveBehaviour::Accept;
  std::vector<std::string> solutions; // as '0'/'1' text

  // Records the solution before answering, so a save that then throws or returns an error is still
  // counted in solutions.
  zun_error* operator()(const zun_solution* solution) {
    std::string text;
    for (std::uint64_t i = 0; i < solution->num_variables; ++i)
      text.push_back(solution->variables[i] ? '1' : '0');
    solutions.push_back(text);
    return answer_save(behaviour);
  }
};

// The result of one call: empty for success, else the error's message (the error is released).
std::string run(const PluginLibrary& plugin, const Challenge& challenge, Saves& saves,
                std::optional<std::string> hyperparameters = std::nullopt) {
  // A named local, so that it outlives the call using its view. std::ref makes the call record
  // into the caller's saves and not into a copy. An error with an empty message would look like
  // success here.
  const AbiChallenge abi(challenge);
  return zun::host::call_plugin(plugin, abi.view(), std::ref(saves), hyperparameters)
      .error.value_or("");
}

class PluginAbi : public ::testing::TestWithParam<const char*> {
protected:
  // Both builds are loaded on the first call, whichever the parameter asks for, and stay loaded
  // for all later tests. Plug-in state therefore carries over from test to test, and fuel is set
  // once at loading, not before each call.
  static const PluginLibrary& plugin() {
    static const auto metered = load(ZUN_PLUGIN_METERED);
    static const auto unmetered = load(ZUN_PLUGIN_UNMETERED);
    return std::string(GetParam()) == "metered" ? *metered : *unmetered;
  }

private:
  static std::unique_ptr<PluginLibrary> load(const char* path) {
    auto plugin = PluginLibrary::load(path);
    *plugin->fuel_remaining = INT64_MAX; // these tests are about the ABI, not about running dry
    return plugin;
  }
};

TEST_P(PluginAbi, ReportsItsAbiVersion) {
  EXPECT_EQ(plugin().abi_version(), ZUN_ABI_VERSION);
}

TEST_P(PluginAbi, HelpPrintsItsOneLine) {
  // Empties the stdio buffer first, or output still pending from the test program would land in
  // the file and break the comparison.
  std::fflush(stdout);
  char path[] = "/tmp/zun-help-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  const int saved_stdout = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  plugin().help();
  // The help text may still sit in the stdio buffer; it has to reach the file before descriptor 1
  // points back to the real output.
  std::fflush(stdout);
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  std::string text(256, '\0');
  // Writing moved the file offset to the end of the text, so pread reads from offset 0 explicitly.
  // The result is then cut from 256 bytes to the count really read.
  text.resize(static_cast<std::size_t>(pread(file, text.data(), text.size(), 0)));
  close(file);
  unlink(path);
  EXPECT_EQ(text, "No help information available.\n");
}

// With no clauses the all-false assignment already satisfies the formula, so the save made before
// the search and the one for its result are equal.
TEST_P(PluginAbi, EmptyFormulaSavesAllFalseTwice) {
  const Challenge host = host_challenge(3, {});
  Saves saves;
  EXPECT_EQ(run(plugin(), host, saves), "");
  EXPECT_EQ(saves.solutions, (std::vector<std::string>{"000", "000"}));
}

TEST_P(PluginAbi, HyperparameterTexts) {
  // The clause holds a literal and its negation, so every assignment satisfies it and the outcome
  // depends on the text alone.
  const Challenge host = host_challenge(2, {{1, -1}});
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"{}", true},
      {" \t{\"a\": 1}\r\n ", true},
      {R"({"max_fuel_low": 2e9, "max_fuel_low": 3e9})", true},
      {"", false},
      {"   ", false},
      {"[1]", false},
      {"{\"a\": 1} x", false},
  };
  for (const Case& c : cases) {
    Saves saves;
    const std::string result = run(plugin(), host, saves, c.text);
    EXPECT_EQ(result, c.accepted ? "" : ZUN_PANIC_MESSAGE) << "text: '" << c.text << "'";
    // A refused text never reaches the solver, so nothing is saved.
    EXPECT_EQ(saves.solutions.empty(), !c.accepted) << "text: '" << c.text << "'";
  }
}

// The same behaviour answers both saves, so an error is returned each time; the call still
// succeeds and the second save still takes place.
TEST_P(PluginAbi, CallbackErrorAtTheFirstSaveIsDropped) {
  const Challenge host = host_challenge(2, {});
  Saves saves;
  saves.behaviour = SaveBehaviour::ReturnError;
  EXPECT_EQ(run(plugin(), host, saves), "");
  EXPECT_EQ(saves.solutions.size(), 2u);
}

TEST_P(PluginAbi, CallbackThatThrowsBecomesThePanicError) {
  const Challenge host = host_challenge(2, {});
  Saves saves;
  saves.behaviour = SaveBehaviour::Throw;
  EXPECT_EQ(run(plugin(), host, saves), ZUN_PANIC_MESSAGE);
  EXPECT_EQ(saves.solutions.size(), 1u); // the first save threw; nothing ran after it
  // The process and the plug-in are still fine.
  Saves next;
  // A fresh Saves has the default Accept behaviour, so this call takes the normal path with its
  // two saves, on the same loaded library.
  EXPECT_EQ(run(plugin(), host, next), "");
  EXPECT_EQ(next.solutions.size(), 2u);
}

// Clauses and literals are counted from 1 in the messages: the 3 in {{1}, {2, 3}} is clause 2,
// literal 2. The check comes before any save, hence the empty solutions.
TEST_P(PluginAbi, InvalidChallengesAreRefusedWithAReason) {
  struct Case {
    std::uint64_t num_variables;
    std::vector<std::vector<std::int32_t>> clauses;
    std::string message;
  };
  const Case cases[] = {
      {0, {}, "invalid challenge: num_variables is 0"},
      {2, {{1, 0}}, "invalid challenge: clause 1, literal 2 is 0"},
      {2,
       {{1}, {2, 3}},
       "invalid challenge: clause 2, literal 2 (3) names variable 3, above "
       "num_variables 2"},
  };
  for (const Case& c : cases) {
    const Challenge host = host_challenge(c.num_variables, c.clauses);
    Saves saves;
    EXPECT_EQ(run(plugin(), host, saves), c.message);
    EXPECT_TRUE(saves.solutions.empty());
  }
}

// Calls entry_point directly, as these malformed pointers cannot be expressed through a Challenge
// and run(). Each returned error is therefore released by hand, after its message has been read.
TEST_P(PluginAbi, NullPointersAreRefusedNotRead) {
  Saves saves;
  // A lambda without captures converts to the plain function pointer the ABI takes; the Saves
  // object travels through the context pointer instead.
  const zun_save_callback callback{[](void* context, const zun_solution* solution) {
                                     return (*static_cast<Saves*>(context))(solution);
                                   },
                                   &saves};
  zun_challenge challenge{};
  challenge.num_variables = 2;
  challenge.num_clauses = 5; // but no clause records
  zun_error* error = plugin().entry_point(&challenge, &callback, nullptr, 0);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "invalid challenge: clauses is NULL but num_clauses is 5");
  error->release(error);

  const std::int32_t* no_literals = nullptr;
  // A record that claims 3 literals but points to none. The clauses pointer is now valid, so the
  // check gets past the first refusal and reaches the record itself.
  const zun_clause record{no_literals, 3};
  challenge.clauses = &record;
  challenge.num_clauses = 1;
  error = plugin().entry_point(&challenge, &callback, nullptr, 0);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "invalid challenge: clause 1 has literals NULL");
  error->release(error);

  // Only the presence of an error is required for a null challenge; its wording is left open.
  error = plugin().entry_point(nullptr, &callback, nullptr, 0);
  ASSERT_NE(error, nullptr);
  error->release(error);
  EXPECT_TRUE(saves.solutions.empty());
}

// The lambda makes the parameter the last part of the test's name, as in
// BothBuilds/PluginAbi.HyperparameterTexts/metered. GoogleTest allows only letters, digits and
// underscores there, and a new value must also be told apart in plugin(), which takes anything but
// "metered" as the unmetered build.
INSTANTIATE_TEST_SUITE_P(BothBuilds, PluginAbi, ::testing::Values("metered", "unmetered"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
