/*
 * Reads a worker's fuel counter straight out of its address space, and keeps a shared array of
 * counts through which forked processes pass on their totals. The two halves share no state. A
 * SequenceFuel must exist before the fork, so that parent and children map the same pages; publish
 * then stores into one slot and used loads it.
 */
#include "runtime/worker_fuel.hpp"

#include <cerrno>
#include <new>
#include <sys/mman.h>
#include <sys/uio.h>
#include <system_error>

namespace zun::host {

namespace {

// Marks a slot without a publish, so a published -1 would read as nothing.
constexpr std::int64_t unpublished = -1;

} // namespace

std::optional<std::int64_t> read_worker_fuel(const PluginLibrary& plugin, pid_t pid) {
  std::int64_t fuel = 0;
  iovec here{&fuel, sizeof fuel};
  iovec there{plugin.fuel_remaining, sizeof fuel};
  if (process_vm_readv(pid, &here, 1, &there, 1, 0) != static_cast<ssize_t>(sizeof fuel))
    return std::nullopt;
  return fuel;
}

std::optional<std::int64_t> read_worker_fuel_used(const PluginLibrary& plugin, pid_t pid,
                                                  std::int64_t fuel_budget) {
  const auto remaining = read_worker_fuel(plugin, pid);
  std::int64_t used = 0;
  // Of a budget of 100, 30 left gives 70 used; 130 left gives -30 and is refused.
  if (!remaining || __builtin_sub_overflow(fuel_budget, *remaining, &used) || used < 0)
    return std::nullopt;
  return used;
}

static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "counts shared between processes must be lock-free");

SequenceFuel::SequenceFuel(std::size_t workers) : workers_(workers) {
  void* memory = mmap(nullptr, workers * sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED)
    throw std::system_error(errno, std::generic_category(),
                            "cannot map the memory of the portfolio's progress counts");
  counts_ = static_cast<std::atomic<std::int64_t>*>(memory);
  // Fresh anonymous pages are zero, which would read as a published count of 0.
  for (std::size_t i = 0; i < workers; ++i)
    new (&counts_[i]) std::atomic<std::int64_t>(unpublished);
}

SequenceFuel::~SequenceFuel() {
  munmap(counts_, workers_ * sizeof(std::atomic<std::int64_t>));
}

void SequenceFuel::publish(std::size_t worker, std::int64_t used) {
  counts_[worker].store(used, std::memory_order_relaxed);
}

std::optional<std::int64_t> SequenceFuel::used(std::size_t worker) const {
  const std::int64_t used = counts_[worker].load(std::memory_order_relaxed);
  return used == unpublished ? std::nullopt : std::optional<std::int64_t>(used);
}

} // namespace zun::host
