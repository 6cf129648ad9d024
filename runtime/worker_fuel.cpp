#include "runtime/worker_fuel.hpp"

#include <sys/uio.h>

namespace zun::host {

std::optional<std::int64_t> read_worker_fuel(const PluginLibrary& plugin, pid_t pid) {
  std::int64_t fuel = 0;
  iovec here{&fuel, sizeof fuel};
  iovec there{plugin.fuel_remaining, sizeof fuel};
  if (process_vm_readv(pid, &here, 1, &there, 1, 0) != static_cast<ssize_t>(sizeof fuel))
    return std::nullopt;
  return fuel;
}

} // namespace zun::host
