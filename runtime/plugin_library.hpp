// A plug-in loaded into the host process: the library handle, the ABI symbols of plugin.h and
// its metering counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/shared_library.hpp"
#include "zun/plugin.h"

namespace zun::host {

class PluginLibrary;

// The five exported metering globals at one moment.
struct MeterReading {
  std::int64_t fuel_remaining = 0;     // __fuel_remaining
  std::uint64_t runtime_signature = 0; // __runtime_signature
  std::int64_t current = 0;            // __curr_memory_usage
  std::int64_t total = 0;              // __total_memory_usage
  std::int64_t max = 0;                // __max_memory_usage
  bool operator==(const MeterReading&) const = default;
};

class PluginLibrary {
public:
  // Loads the shared library at path (taken as a file path, never searched for in the library
  // path) and checks that it exports the whole ABI of plugin.h, built for ZUN_ABI_VERSION. A
  // failure (the plug-in unloadable) says why it cannot be loaded.
  static Result<std::unique_ptr<PluginLibrary>> open(const std::string& path);
  // The same for tests and benchmarks, which cannot go on without the plug-in and have no
  // command's edge to report to: throws std::runtime_error with the reason.
  static std::unique_ptr<PluginLibrary> load(const std::string& path);

  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& path() const { return path_; }

  // The counters, read atomically: between calls, or while calls run on other threads (the
  // plug-in updates them atomically).
  MeterReading read_meters() const;

  // The ABI, resolved at load time; all non-null.
  decltype(&::entry_point) entry_point = nullptr;
  decltype(&::help) help = nullptr;
  decltype(&::zun_abi_version) abi_version = nullptr;
  std::int64_t* fuel_remaining = nullptr;
  std::uint64_t* runtime_signature = nullptr;
  std::int64_t* curr_memory_usage = nullptr;
  std::int64_t* total_memory_usage = nullptr;
  std::int64_t* max_memory_usage = nullptr;

private:
  PluginLibrary(SharedLibrary library, std::string path)
      : library_(std::move(library)), path_(std::move(path)) {}

  SharedLibrary library_;
  std::string path_;
};

} // namespace zun::host
