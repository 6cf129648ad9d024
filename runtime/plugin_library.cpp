/*
 * Turns a file path into a loaded plug-in whose ABI pointers are all set, or into a failure that
 * says why. The steps run from opening the library through the version check to the remaining
 * symbols, and the first step that fails ends the load. The throwing variant wraps the same path,
 * and the meter reading relies on the pointers resolved here.
 */
#include "runtime/plugin_library.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace zun::host {

namespace {

// Stores null in out when the symbol is absent and appends its name to missing, so successive
// calls build one list such as "help, __fuel_remaining".
template <class T>
bool resolve(const SharedLibrary& library, const char* name, T*& out, std::string& missing) {
  out = reinterpret_cast<T*>(library.find(name));
  if (out == nullptr) {
    missing += missing.empty() ? name : fmt::format(", {}", name);
    return false;
  }
  return true;
}

} // namespace

Result<std::unique_ptr<PluginLibrary>> PluginLibrary::open(const std::string& path) {
  if (path.empty())
    return Failure{exit_plugin_unloadable, "the plug-in path is empty"};
  // dlopen searches the library path for a name without a slash; a plug-in named on the command
  // line must be that file, so such a name is taken relative to the working directory.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  Result<SharedLibrary> library = SharedLibrary::try_open(file);
  if (!library)
    return failure(exit_plugin_unloadable, "cannot load the plug-in {}: {}", path,
                   library.failure().message);
  std::unique_ptr<PluginLibrary> plugin(new PluginLibrary(std::move(*library), path));
  // Refers to the handle inside the plug-in object, since library was moved from just above.
  const SharedLibrary& loaded = plugin->library_;

  std::string missing;
  resolve(loaded, "zun_abi_version", plugin->abi_version, missing);
  if (plugin->abi_version == nullptr)
    return failure(exit_plugin_unloadable,
                   "{} is not a Zun plug-in: it does not export zun_abi_version", path);
  // Called before the other symbols are looked up, so a plug-in of another version is reported as
  // such and not as one lacking exports.
  const std::uint32_t version = plugin->abi_version();
  if (version != ZUN_ABI_VERSION)
    return failure(exit_plugin_unloadable,
                   "the plug-in {} was built for ABI version {}; this host speaks version {}", path,
                   version, ZUN_ABI_VERSION);
  resolve(loaded, "entry_point", plugin->entry_point, missing);
  resolve(loaded, "help", plugin->help, missing);
  resolve(loaded, "__fuel_remaining", plugin->fuel_remaining, missing);
  resolve(loaded, "__runtime_signature", plugin->runtime_signature, missing);
  resolve(loaded, "__curr_memory_usage", plugin->curr_memory_usage, missing);
  resolve(loaded, "__total_memory_usage", plugin->total_memory_usage, missing);
  resolve(loaded, "__max_memory_usage", plugin->max_memory_usage, missing);
  // Checked once after all lookups, so a single message names every absent symbol.
  if (!missing.empty())
    return failure(exit_plugin_unloadable, "the plug-in {} does not export {}", path, missing);
  return plugin;
}

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path) {
  Result<std::unique_ptr<PluginLibrary>> loaded = open(path);
  if (!loaded)
    throw std::runtime_error(loaded.failure().message);
  return *std::move(loaded);
}

MeterReading PluginLibrary::read_meters() const {
  // Each counter is loaded atomically on its own; with calls running on other threads, the five
  // values may stem from slightly different moments.
  return {__atomic_load_n(fuel_remaining, __ATOMIC_RELAXED),
          __atomic_load_n(runtime_signature, __ATOMIC_RELAXED),
          __atomic_load_n(curr_memory_usage, __ATOMIC_RELAXED),
          __atomic_load_n(total_memory_usage, __ATOMIC_RELAXED),
          __atomic_load_n(max_memory_usage, __ATOMIC_RELAXED)};
}

} // namespace zun::host
