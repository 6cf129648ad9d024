// A shared library opened with dlopen for as long as the object lives.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace zun::test {

// Owns one dlopen handle, so copying is deleted to keep the destructor's dlclose a single call; a
// failed load throws from the constructor, so no object ever holds a null handle.
class LoadedLibrary {
public:
  explicit LoadedLibrary(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr)
      throw std::runtime_error("cannot load " + path + ": " + dlerror());
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  ~LoadedLibrary() { dlclose(handle_); }

  // The cast checks nothing: T has to be the symbol's real pointer type, and the result must not
  // be used after this object is gone.
  template <class T>
  T symbol(const char* name) const {
    void* address = dlsym(handle_, name);
    if (address == nullptr)
      throw std::runtime_error(std::string("the library lacks ") + name);
    return reinterpret_cast<T>(address);
  }

private:
  void* handle_;
};

} // namespace zun::test
