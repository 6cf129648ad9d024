// The fuel a running worker has left, read from its memory while it runs: the worker is a fork
// of this process, so the plug-in's __fuel_remaining is at the same address in both.
#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

#include "runtime/plugin_library.hpp"

namespace zun::host {

// __fuel_remaining of the plug-in in the worker pid (a child of this process); nothing when the
// worker is gone or its memory cannot be read (process_vm_readv refused).
std::optional<std::int64_t> read_worker_fuel(const PluginLibrary& plugin, pid_t pid);

} // namespace zun::host
