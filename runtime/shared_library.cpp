/*
 * Ties one dlopen handle to one object: the throwing constructor goes through try_open, and the
 * destructor closes whatever handle the object still holds.
 */
#include "runtime/shared_library.hpp"

#include <dlfcn.h>

namespace zun::host {

std::optional<SharedLibrary> SharedLibrary::try_open(const std::string& path, std::string& why) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    why = text ? text : "unknown";
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

SharedLibrary::SharedLibrary(const std::string& path) {
  std::string why;
  std::optional<SharedLibrary> opened = try_open(path, why);
  if (!opened)
    throw std::runtime_error("cannot load " + path + ": " + why);
  // Takes the handle over and leaves null behind, so that the destructor of opened, run at the end
  // of this constructor, does not unload the library.
  handle_ = opened->handle_;
  opened->handle_ = nullptr;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr)
    dlclose(handle_);
}

void* SharedLibrary::find(const char* name) const {
  dlerror();
  return dlsym(handle_, name);
}

} // namespace zun::host
