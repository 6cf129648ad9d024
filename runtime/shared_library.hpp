// A shared library opened with dlopen (RTLD_NOW | RTLD_LOCAL) for as long as the object lives.
#pragma once

#include <stdexcept>
#include <string>

#include "io/result.hpp"

namespace zun::host {

class SharedLibrary {
public:
  // Opens path as dlopen takes it; a failure (the plug-in unloadable) holding dlerror's text when
  // it cannot be opened.
  static Result<SharedLibrary> try_open(const std::string& path);
  // The same, throwing std::runtime_error with the reason.
  explicit SharedLibrary(const std::string& path);

  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  SharedLibrary& operator=(SharedLibrary&&) = delete;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of an exported symbol, or null when the library lacks it.
  void* find(const char* name) const;

  // The exported symbol as a T (a function or object pointer); throws std::runtime_error when
  // the library lacks it.
  template <class T> T symbol(const char* name) const {
    void* address = find(name);
    if (address == nullptr)
      throw std::runtime_error(std::string("the library lacks ") + name);
    return reinterpret_cast<T>(address);
  }

private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}

  void* handle_;
};

} // namespace zun::host
