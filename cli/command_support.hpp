// What the subcommands share: the one-line error report and the plug-in they load.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "host/plugin_library.hpp"

namespace zun::cli {

// "zun: MESSAGE" on standard error; returns code.
template <class... Args> int fail(int code, fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "zun: {}\n", fmt::format(format, std::forward<Args>(args)...));
  return code;
}

struct LoadedPlugin {
  std::unique_ptr<host::PluginLibrary> library; // absent when it could not be loaded
  int exit_code = 0;                            // then: the code to end with (error reported)
};

// The plug-in at path, or the default one (default_plugin_path).
LoadedPlugin load_plugin(const std::optional<std::string>& path);

} // namespace zun::cli
