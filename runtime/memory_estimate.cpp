#include "runtime/memory_estimate.hpp"

#include <fstream>
#include <sstream>
#include <sys/resource.h>

#include <fmt/format.h>

namespace zun::host {

namespace {

// A size in bytes as people read it: "6.4 GB" (decimal units, as free and top print them).
std::string shown(std::uint64_t bytes) {
  if (bytes < 1'000'000)
    return fmt::format("{} kB", (bytes + 999) / 1000);
  if (bytes < 1'000'000'000)
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

// The value in kB of the line that starts with key in a /proc file, in bytes.
std::optional<std::uint64_t> proc_field(const char* path, std::string_view key) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) {
      std::istringstream words(line.substr(key.size()));
      std::uint64_t kilobytes = 0;
      if (words >> kilobytes)
        return kilobytes * 1024;
    }
  return std::nullopt;
}

// The plug-in's search holds at least one word per literal: its occurrence lists (and a copy of
// the clauses unless it reads them in place).
std::uint64_t clause_bytes(const satisfiability::Challenge& challenge) {
  return challenge.clauses.literals().size() * sizeof(satisfiability::Literal);
}

} // namespace

MemoryEstimate estimate_run_memory(const satisfiability::Challenge& challenge) {
  const std::uint64_t n = challenge.num_variables;
  return {n, 3 * n + clause_bytes(challenge)};
}

MemoryEstimate estimate_check_memory(const satisfiability::Challenge& challenge) {
  return {challenge.num_variables, 0};
}

MemoryRoom memory_room() {
  MemoryRoom room;
  room.available = proc_field("/proc/meminfo", "MemAvailable:");
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t mapped = proc_field("/proc/self/status", "VmSize:").value_or(0);
    room.address_space = limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
  }
  return room;
}

std::optional<std::string> memory_refusal(const MemoryEstimate& estimate, const MemoryRoom& room,
                                          std::string_view what) {
  // The worker is a copy of the host: each process has the address-space room for itself, and
  // both draw on the machine's memory at once.
  const std::uint64_t larger = std::max(estimate.host, estimate.worker);
  const std::uint64_t both = estimate.host + estimate.worker;
  const std::string need =
      estimate.worker == 0 ? fmt::format("at least {}", shown(estimate.host))
                           : fmt::format("at least {} (the host {}, the worker {})", shown(both),
                                         shown(estimate.host), shown(estimate.worker));
  if (room.address_space && larger > *room.address_space)
    return fmt::format("not enough memory: {} needs {} and the address-space limit (ulimit -v) "
                       "leaves {} to each process",
                       what, need, shown(*room.address_space));
  if (room.available && both > *room.available)
    return fmt::format("not enough memory: {} needs {} and the machine has {} available", what,
                       need, shown(*room.available));
  return std::nullopt;
}

} // namespace zun::host
