// The plug-ins through dlopen, as any host loads them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "zun/plugin.h"

namespace {

constexpr const char* panic_message = "Panic occurred calling solve_challenge";

struct Plugin {
  void* handle = nullptr;
  decltype(&entry_point) solve = nullptr;
  decltype(&help) print_help = nullptr;
  decltype(&zun_abi_version) abi_version = nullptr;
  std::int64_t* fuel_remaining = nullptr;

  explicit Plugin(const char* path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
      throw std::runtime_error(dlerror());
    solve = reinterpret_cast<decltype(solve)>(dlsym(handle, "entry_point"));
    print_help = reinterpret_cast<decltype(print_help)>(dlsym(handle, "help"));
    abi_version = reinterpret_cast<decltype(abi_version)>(dlsym(handle, "zun_abi_version"));
    fuel_remaining = static_cast<std::int64_t*>(dlsym(handle, "__fuel_remaining"));
    if (!solve || !print_help || !abi_version || !fuel_remaining)
      throw std::runtime_error("plug-in lacks an ABI symbol");
    *fuel_remaining = INT64_MAX; // these tests are about the ABI, not about running dry
  }
};

// A host-side challenge: storage plus the records that point into it.
struct HostChallenge {
  std::vector<std::vector<std::int32_t>> clauses;
  std::vector<zun_clause> records;
  zun_challenge challenge{};

  HostChallenge(std::uint64_t num_variables, std::vector<std::vector<std::int32_t>> list)
      : clauses(std::move(list)) {
    for (const auto& clause : clauses)
      records.push_back({clause.data(), clause.size()});
    challenge.num_variables = num_variables;
    challenge.clauses = records.data();
    challenge.num_clauses = records.size();
  }
};

enum class SaveBehaviour { Accept, ReturnError, Throw };

struct Saves {
  SaveBehaviour behaviour = SaveBehaviour::Accept;
  std::vector<std::string> solutions; // as '0'/'1' text

  static void release_error(zun_error* error) { delete error; }

  static zun_error* save(void* context, const zun_solution* solution) {
    auto* self = static_cast<Saves*>(context);
    std::string text;
    for (std::uint64_t i = 0; i < solution->num_variables; ++i)
      text.push_back(solution->variables[i] ? '1' : '0');
    self->solutions.push_back(text);
    if (self->behaviour == SaveBehaviour::Throw)
      throw std::runtime_error("host callback failed");
    if (self->behaviour == SaveBehaviour::ReturnError)
      return new zun_error{"host refused the solution", &release_error};
    return nullptr;
  }

  zun_save_callback callback() { return {&Saves::save, this}; }
};

// The result of one call: empty for success, else the error's message (the error is released).
std::string run(const Plugin& plugin, const HostChallenge& host, Saves& saves,
                const char* hyperparameters = nullptr) {
  char* block = nullptr;
  std::size_t size = 0;
  if (hyperparameters != nullptr) {
    size = std::strlen(hyperparameters);
    block = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    std::memcpy(block, hyperparameters, size);
  }
  const zun_save_callback callback = saves.callback();
  zun_error* error = plugin.solve(&host.challenge, &callback, block, size);
  if (error == nullptr)
    return {};
  std::string message = error->message;
  error->release(error);
  return message;
}

class PluginAbi : public ::testing::TestWithParam<const char*> {
protected:
  static Plugin& plugin() {
    static Plugin metered(ZUN_PLUGIN_METERED);
    static Plugin unmetered(ZUN_PLUGIN_UNMETERED);
    return std::string(GetParam()) == "metered" ? metered : unmetered;
  }
};

TEST_P(PluginAbi, ReportsItsAbiVersion) { EXPECT_EQ(plugin().abi_version(), ZUN_ABI_VERSION); }

TEST_P(PluginAbi, HelpPrintsItsOneLine) {
  std::fflush(stdout);
  char path[] = "/tmp/zun-help-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  const int saved_stdout = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  plugin().print_help();
  std::fflush(stdout);
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  std::string text(256, '\0');
  text.resize(static_cast<std::size_t>(pread(file, text.data(), text.size(), 0)));
  close(file);
  unlink(path);
  EXPECT_EQ(text, "No help information available.\n");
}

TEST_P(PluginAbi, EmptyFormulaSavesAllFalseTwice) {
  const HostChallenge host(3, {});
  Saves saves;
  EXPECT_EQ(run(plugin(), host, saves), "");
  EXPECT_EQ(saves.solutions, (std::vector<std::string>{"000", "000"}));
}

TEST_P(PluginAbi, HyperparameterTexts) {
  const HostChallenge host(2, {{1, -1}});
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
    EXPECT_EQ(result, c.accepted ? "" : panic_message) << "text: '" << c.text << "'";
    // A refused text never reaches the solver, so nothing is saved.
    EXPECT_EQ(saves.solutions.empty(), !c.accepted) << "text: '" << c.text << "'";
  }
}

TEST_P(PluginAbi, CallbackErrorAtTheFirstSaveIsDropped) {
  const HostChallenge host(2, {});
  Saves saves;
  saves.behaviour = SaveBehaviour::ReturnError;
  EXPECT_EQ(run(plugin(), host, saves), "");
  EXPECT_EQ(saves.solutions.size(), 2u);
}

TEST_P(PluginAbi, CallbackThatThrowsBecomesThePanicError) {
  const HostChallenge host(2, {});
  Saves saves;
  saves.behaviour = SaveBehaviour::Throw;
  EXPECT_EQ(run(plugin(), host, saves), panic_message);
  EXPECT_EQ(saves.solutions.size(), 1u); // the first save threw; nothing ran after it
  // The process and the plug-in are still fine.
  Saves next;
  EXPECT_EQ(run(plugin(), host, next), "");
  EXPECT_EQ(next.solutions.size(), 2u);
}

TEST_P(PluginAbi, InvalidChallengesAreRefusedWithAReason) {
  struct Case {
    std::uint64_t num_variables;
    std::vector<std::vector<std::int32_t>> clauses;
    std::string message;
  };
  const Case cases[] = {
      {0, {}, "invalid challenge: num_variables is 0"},
      {2, {{1, 0}}, "invalid challenge: clause 1, literal 2 is 0"},
      {2, {{1}, {2, 3}}, "invalid challenge: clause 2, literal 2 (3) names variable 3, above "
                         "num_variables 2"},
  };
  for (const Case& c : cases) {
    const HostChallenge host(c.num_variables, c.clauses);
    Saves saves;
    EXPECT_EQ(run(plugin(), host, saves), c.message);
    EXPECT_TRUE(saves.solutions.empty());
  }
}

TEST_P(PluginAbi, NullPointersAreRefusedNotRead) {
  Saves saves;
  const zun_save_callback callback = saves.callback();
  zun_challenge challenge{};
  challenge.num_variables = 2;
  challenge.num_clauses = 5; // but no clause records
  zun_error* error = plugin().solve(&challenge, &callback, nullptr, 0);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "invalid challenge: clauses is NULL but num_clauses is 5");
  error->release(error);

  const std::int32_t* no_literals = nullptr;
  const zun_clause record{no_literals, 3};
  challenge.clauses = &record;
  challenge.num_clauses = 1;
  error = plugin().solve(&challenge, &callback, nullptr, 0);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "invalid challenge: clause 1 has literals NULL");
  error->release(error);

  error = plugin().solve(nullptr, &callback, nullptr, 0);
  ASSERT_NE(error, nullptr);
  error->release(error);
  EXPECT_TRUE(saves.solutions.empty());
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, PluginAbi, ::testing::Values("metered", "unmetered"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
