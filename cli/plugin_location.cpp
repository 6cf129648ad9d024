#include <climits>
#include <filesystem>
#include <unistd.h>

#include "cli/plugin_location.hpp"

namespace zun::cli {

std::optional<std::string> zun_binary_path() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0)
    return std::nullopt;
  return std::string(self, static_cast<std::size_t>(length));
}

std::optional<std::string> default_plugin_path(std::string& tried) {
  const std::optional<std::string> self = zun_binary_path();
  if (!self) {
    tried = "(the location of the zun binary is unknown)";
    return std::nullopt;
  }
  const std::filesystem::path here = std::filesystem::path(*self).parent_path();
  tried.clear();
  // The build tree, then the installed layout (the library folder as configured, which on some
  // systems is not ../lib), then ../lib.
  for (const char* relative :
       {"../zun-binary/libvorant.so", ZUN_INSTALLED_PLUGIN_FROM_BINDIR, "../lib/libvorant.so"}) {
    const std::filesystem::path candidate = (here / relative).lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error))
      return candidate.string();
    tried += (tried.empty() ? "" : ", ") + candidate.string();
  }
  return std::nullopt;
}

} // namespace zun::cli
