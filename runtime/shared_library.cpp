/*
 * Ties a dlopen handle to one owning object, which closes it when destroyed.
 */
#include "runtime/shared_library.hpp"

#include <dlfcn.h>

namespace zun::host {

Result<SharedLibrary> SharedLibrary::try_open(const std::string& path) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    return Failure{exit_plugin_unloadable, text ? text : "unknown"};
  }
  return SharedLibrary(handle);
}

SharedLibrary::SharedLibrary(const std::string& path) {
  Result<SharedLibrary> opened = try_open(path);
  if (!opened)
    throw std::runtime_error("cannot load " + path + ": " + opened.failure().message);
  handle_ = opened->handle_;
  // Otherwise the destructor of opened would close the handle this object now holds.
  opened->handle_ = nullptr;
}

SharedLibrary::~SharedLibrary() {
  // Null once the handle has moved to another object.
  if (handle_ != nullptr)
    dlclose(handle_);
}

void* SharedLibrary::find(const char* name) const {
  // Drops any older error, so a dlerror afterwards speaks of this lookup.
  dlerror();
  return dlsym(handle_, name);
}

} // namespace zun::host
