// A built plug-in loaded with dlopen, as any host loads it, and one call of its entry_point with
// every save recorded. Shares no code with the plug-in: only the C ABI of plugin.h.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.hpp"
#include "zun/plugin.h"

namespace zun::testing {

// The exported metering globals at one moment.
struct MeterReading {
  std::int64_t fuel_remaining = 0;
  std::uint64_t runtime_signature = 0;
  std::int64_t curr_memory = 0;
  std::int64_t total_memory = 0;
  std::int64_t max_memory = 0;
};

using EntryPointFn = zun_error* (*)(const zun_challenge*, const zun_save_callback*, char*, size_t);

class LoadedPlugin {
public:
  explicit LoadedPlugin(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr)
      throw std::runtime_error("cannot load " + path + ": " + dlerror());
    entry_point = symbol<decltype(entry_point)>("entry_point");
    fuel_remaining = symbol<std::int64_t*>("__fuel_remaining");
    runtime_signature = symbol<std::uint64_t*>("__runtime_signature");
    curr_memory = symbol<std::int64_t*>("__curr_memory_usage");
    total_memory = symbol<std::int64_t*>("__total_memory_usage");
    max_memory = symbol<std::int64_t*>("__max_memory_usage");
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;
  ~LoadedPlugin() { dlclose(handle_); }

  // Read between calls, or while calls run on other threads (the plug-in updates them atomically).
  MeterReading read() const {
    return {__atomic_load_n(fuel_remaining, __ATOMIC_RELAXED),
            __atomic_load_n(runtime_signature, __ATOMIC_RELAXED),
            __atomic_load_n(curr_memory, __ATOMIC_RELAXED),
            __atomic_load_n(total_memory, __ATOMIC_RELAXED),
            __atomic_load_n(max_memory, __ATOMIC_RELAXED)};
  }

  EntryPointFn entry_point = nullptr;
  std::int64_t* fuel_remaining = nullptr;
  std::uint64_t* runtime_signature = nullptr;
  std::int64_t* curr_memory = nullptr;
  std::int64_t* total_memory = nullptr;
  std::int64_t* max_memory = nullptr;

private:
  template <class T>
  T symbol(const char* name) const {
    void* address = dlsym(handle_, name);
    if (address == nullptr)
      throw std::runtime_error(std::string("the plug-in lacks ") + name);
    return reinterpret_cast<T>(address);
  }

  void* handle_;
};

// What one entry_point call gave back.
struct PluginCall {
  std::optional<std::string> error;              // the returned error's message, if any
  std::vector<std::vector<std::uint8_t>> saves;  // every save, in order
  bool operator==(const PluginCall&) const = default;
};

// A challenge in the host's own storage, as the ABI records that point into it.
struct AbiChallenge {
  std::vector<zun_clause> records;
  zun_challenge challenge{};

  explicit AbiChallenge(const satisfiability::Challenge& source) {
    records.reserve(source.clauses.size());
    for (const auto& clause : source.clauses)
      records.push_back({clause.data(), clause.size()});
    std::memcpy(challenge.seed, source.seed.data(), sizeof challenge.seed);
    challenge.num_variables = source.num_variables;
    challenge.clauses = records.data();
    challenge.num_clauses = records.size();
  }
};

// Calls an entry_point once on the calling thread; the hyperparameter text, when given, is handed
// over in a malloc block of exactly its size, as the ABI asks.
inline PluginCall call_entry(EntryPointFn entry, const zun_challenge& challenge,
                             const std::optional<std::string>& hyperparameters = std::nullopt) {
  PluginCall call;
  const zun_save_callback callback{
      [](void* context, const zun_solution* solution) -> zun_error* {
        static_cast<PluginCall*>(context)->saves.emplace_back(
            solution->variables, solution->variables + solution->num_variables);
        return nullptr;
      },
      &call};
  char* block = nullptr;
  std::size_t size = 0;
  if (hyperparameters) {
    size = hyperparameters->size();
    block = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    if (block == nullptr)
      throw std::bad_alloc();
    std::memcpy(block, hyperparameters->data(), size);
  }
  if (zun_error* error = entry(&challenge, &callback, block, size)) {
    call.error = error->message;
    error->release(error);
  }
  return call;
}

inline PluginCall call_plugin(const LoadedPlugin& plugin, const zun_challenge& challenge,
                              const std::optional<std::string>& hyperparameters = std::nullopt) {
  return call_entry(plugin.entry_point, challenge, hyperparameters);
}

inline PluginCall call_plugin(const LoadedPlugin& plugin, const satisfiability::Challenge& challenge,
                              const std::optional<std::string>& hyperparameters = std::nullopt) {
  const AbiChallenge abi(challenge);
  return call_plugin(plugin, abi.challenge, hyperparameters);
}

} // namespace zun::testing
