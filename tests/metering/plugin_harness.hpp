// A built plug-in loaded through the plug-in client, running challenges with the fuel counter
// and the signature recorded at every save. Used by the metering tests and benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "runtime/abi_challenge.hpp"
#include "runtime/plugin_call.hpp"
#include "runtime/plugin_library.hpp"

namespace zun::test {

using satisfiability::Challenge;

enum class SeedKind { zero, counting, tail_ff };

// The seeds of the reference runs: 32 zero bytes; bytes 00 01 02 ... 1f; 8 zero bytes then 24
// bytes ff.
inline satisfiability::Seed make_seed(SeedKind kind) {
  satisfiability::Seed seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = kind == SeedKind::counting            ? static_cast<std::uint8_t>(i)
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
  std::optional<std::string> error; // the error entry_point returned, if any
  std::vector<Counters> at_saves;   // the counters when each save arrived
  std::vector<std::vector<std::uint8_t>> saves;
  Counters after{}; // the counters after entry_point returned
};

class Plugin {
public:
  explicit Plugin(const std::string& path)
      : library_(host::PluginLibrary::load(path)), fuel_remaining(library_->fuel_remaining),
        runtime_signature(library_->runtime_signature) {}

  Counters counters() const {
    const host::MeterReading now = library_->read_meters();
    return {now.fuel_remaining, now.runtime_signature};
  }

  SolveResult solve(const Challenge& instance,
                    const std::optional<std::string>& hyperparameters = std::nullopt) const {
    SolveResult result;
    const host::SaveHandler record = [&](const zun_solution* solution) -> zun_error* {
      result.at_saves.push_back(counters());
      result.saves.emplace_back(solution->variables, solution->variables + solution->num_variables);
      return nullptr;
    };
    const host::AbiChallenge abi(instance);
    result.error = host::call_plugin(*library_, abi.view(), record, hyperparameters).error;
    result.after = counters();
    return result;
  }

private:
  std::unique_ptr<host::PluginLibrary> library_;

public:
  std::int64_t* fuel_remaining;
  std::uint64_t* runtime_signature;
};

} // namespace zun::test
