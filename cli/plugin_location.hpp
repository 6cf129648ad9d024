// Where zun finds the plug-in it loads when none is named.
#pragma once

#include <optional>
#include <string>

namespace zun::cli {

// The zun binary's own path, when the system can tell it.
std::optional<std::string> zun_binary_path();

// The plug-in zun uses without --plugin: libvorant.so in the build tree beside the zun binary
// (../zun-binary/) or in an installed layout (../lib/). Nothing when neither exists; tried lists
// the places looked at.
std::optional<std::string> default_plugin_path(std::string& tried);

} // namespace zun::cli
