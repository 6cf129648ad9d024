// Loads a built plug-in with dlopen and runs challenges through its C ABI, recording the
// metering counters at every save. Used by the metering tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "loaded_library.hpp"
#include "zun/plugin.h"

namespace zun::test {

using satisfiability::Challenge;

enum class SeedKind { zero, counting, tail_ff };

// The seeds of the reference runs: 32 zero bytes; bytes 00 01 02 ... 1f; 8 zero bytes then 24
// bytes ff.
inline satisfiability::Seed make_seed(SeedKind kind) {
  satisfiability::Seed seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = kind == SeedKind::counting ? static_cast<std::uint8_t>(i)
              : kind == SeedKind::tail_ff && i >= 8 ? 0xff
                                                     : 0;
  return seed;
}

inline Challenge generated(SeedKind kind, std::uint64_t num_variables,
                           std::uint32_t clauses_per_thousand) {
  return Challenge::generate_instance(make_seed(kind), {num_variables, clauses_per_thousand});
}

struct Counters {
  std::int64_t fuel_remaining;
  std::uint64_t runtime_signature;
  bool operator==(const Counters&) const = default;
};

struct SolveResult {
  std::optional<std::string> error;        // the error entry_point returned, if any
  std::vector<Counters> at_saves;          // the counters when each save arrived
  std::vector<std::vector<std::uint8_t>> saves;
  Counters after{};                        // the counters after entry_point returned
};

class Plugin {
public:
  explicit Plugin(const std::string& path) : library_(path) {
    entry_point_ = symbol<decltype(entry_point_)>("entry_point");
    fuel_remaining = symbol<std::int64_t*>("__fuel_remaining");
    runtime_signature = symbol<std::uint64_t*>("__runtime_signature");
  }
  template <class T>
  T symbol(const char* name) const {
    return library_.symbol<T>(name);
  }

  Counters counters() const { return {*fuel_remaining, *runtime_signature}; }

  SolveResult solve(const Challenge& instance,
                    const std::optional<std::string>& hyperparameters = std::nullopt) const {
    std::vector<zun_clause> clauses;
    for (const auto& clause : instance.clauses)
      clauses.push_back({clause.data(), clause.size()});
    zun_challenge challenge{};
    std::memcpy(challenge.seed, instance.seed.data(), sizeof challenge.seed);
    challenge.num_variables = instance.num_variables;
    challenge.clauses = clauses.data();
    challenge.num_clauses = clauses.size();

    SolveResult result;
    struct Context {
      const Plugin* plugin;
      SolveResult* result;
    } context{this, &result};
    const zun_save_callback callback{
        [](void* opaque, const zun_solution* solution) -> zun_error* {
          auto* c = static_cast<Context*>(opaque);
          c->result->at_saves.push_back(c->plugin->counters());
          c->result->saves.emplace_back(solution->variables,
                                        solution->variables + solution->num_variables);
          return nullptr;
        },
        &context};
    char* text = nullptr;
    std::size_t size = 0;
    if (hyperparameters) {
      size = hyperparameters->size();
      text = static_cast<char*>(std::malloc(size == 0 ? 1 : size)); // the plug-in releases it
      std::memcpy(text, hyperparameters->data(), size);
    }
    if (zun_error* error = entry_point_(&challenge, &callback, text, size)) {
      result.error = error->message;
      error->release(error);
    }
    result.after = counters();
    return result;
  }

  std::int64_t* fuel_remaining = nullptr;
  std::uint64_t* runtime_signature = nullptr;

private:
  LoadedLibrary library_;
  zun_error* (*entry_point_)(const zun_challenge*, const zun_save_callback*, char*, size_t) =
      nullptr;
};

} // namespace zun::test
