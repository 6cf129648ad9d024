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

#include "loaded_library.hpp"
#include "zun/plugin.h"

namespace zun::test {

// A random k-literal formula over distinct variables per clause, fixed by the seed.
struct Formula {
  std::uint64_t num_variables = 0;
  std::vector<std::vector<std::int32_t>> clauses;
};

inline std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

inline Formula random_formula(std::uint64_t num_variables, std::uint64_t clauses_per_thousand,
                              std::uint64_t seed, unsigned k = 3) {
  Formula formula{num_variables, {}};
  std::uint64_t state = seed;
  const std::uint64_t num_clauses = num_variables * clauses_per_thousand / 1000;
  for (std::uint64_t c = 0; c < num_clauses; ++c) {
    std::vector<std::int32_t> clause;
    while (clause.size() < k) {
      const auto variable = static_cast<std::int32_t>(splitmix(state) % num_variables + 1);
      bool repeated = false;
      for (std::int32_t literal : clause)
        repeated = repeated || literal == variable || literal == -variable;
      if (!repeated)
        clause.push_back((splitmix(state) & 1) != 0 ? variable : -variable);
    }
    formula.clauses.push_back(std::move(clause));
  }
  return formula;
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

  SolveResult solve(const Formula& formula, std::uint64_t seed,
                    const std::optional<std::string>& hyperparameters = std::nullopt) const {
    std::vector<zun_clause> clauses;
    for (const auto& clause : formula.clauses)
      clauses.push_back({clause.data(), clause.size()});
    zun_challenge challenge{};
    for (int i = 0; i < 32; ++i)
      challenge.seed[i] = static_cast<std::uint8_t>(seed >> (8 * (i % 8)));
    challenge.num_variables = formula.num_variables;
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
