#include "runtime/plugin_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace zun::host {

namespace {

template <class T> bool resolve(void* handle, const char* name, T*& out, std::string& missing) {
  dlerror();
  out = reinterpret_cast<T*>(dlsym(handle, name));
  if (out == nullptr) {
    missing += missing.empty() ? name : fmt::format(", {}", name);
    return false;
  }
  return true;
}

} // namespace

LoadResult PluginLibrary::open(const std::string& path) {
  if (path.empty())
    return {nullptr, "the plug-in path is empty"};
  // dlopen searches the library path for a name without a slash; a plug-in named on the command
  // line must be that file, so such a name is taken relative to the working directory.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return {nullptr, fmt::format("cannot load the plug-in {}: {}", path, why ? why : "unknown")};
  }
  std::unique_ptr<PluginLibrary> plugin(new PluginLibrary(handle, path));

  uint32_t (*abi_version)() = nullptr;
  std::string missing;
  resolve(handle, "zun_abi_version", abi_version, missing);
  if (abi_version == nullptr)
    return {nullptr,
            fmt::format("{} is not a Zun plug-in: it does not export zun_abi_version", path)};
  const std::uint32_t version = abi_version();
  if (version != ZUN_ABI_VERSION)
    return {nullptr, fmt::format("the plug-in {} was built for ABI version {}; this host speaks "
                                 "version {}",
                                 path, version, ZUN_ABI_VERSION)};
  resolve(handle, "entry_point", plugin->entry_point, missing);
  resolve(handle, "help", plugin->help, missing);
  resolve(handle, "__fuel_remaining", plugin->fuel_remaining, missing);
  resolve(handle, "__runtime_signature", plugin->runtime_signature, missing);
  resolve(handle, "__curr_memory_usage", plugin->curr_memory_usage, missing);
  resolve(handle, "__total_memory_usage", plugin->total_memory_usage, missing);
  resolve(handle, "__max_memory_usage", plugin->max_memory_usage, missing);
  if (!missing.empty())
    return {nullptr, fmt::format("the plug-in {} does not export {}", path, missing)};
  return {std::move(plugin), {}};
}

PluginLibrary::~PluginLibrary() {
  dlclose(handle_);
}

} // namespace zun::host
