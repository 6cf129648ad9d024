// A plug-in loaded into the host process: the library handle and the ABI symbols of plugin.h.
#pragma once

#include <memory>
#include <string>

#include "zun/plugin.h"

namespace zun::host {

class PluginLibrary;

// A loaded plug-in, or why it could not be loaded.
struct LoadResult {
  std::unique_ptr<PluginLibrary> plugin;
  std::string error;
};

class PluginLibrary {
public:
  // Loads the shared library at path (taken as a file path, never searched for in the library
  // path) and checks that it exports the whole ABI of plugin.h, built for ZUN_ABI_VERSION.
  static LoadResult open(const std::string& path);

  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary();

  const std::string& path() const { return path_; }

  // The ABI, resolved at load time; all non-null.
  decltype(&::entry_point) entry_point = nullptr;
  decltype(&::help) help = nullptr;
  std::int64_t* fuel_remaining = nullptr;
  std::uint64_t* runtime_signature = nullptr;
  std::int64_t* curr_memory_usage = nullptr;
  std::int64_t* total_memory_usage = nullptr;
  std::int64_t* max_memory_usage = nullptr;

private:
  PluginLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  void* handle_;
  std::string path_;
};

} // namespace zun::host
