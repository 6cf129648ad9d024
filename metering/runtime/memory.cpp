// Memory counters and counted heap operations: the accounting steps in front of every call of the
// process's allocator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "counted_heap.h"

extern "C" {

__attribute__((visibility("default"))) std::int64_t __curr_memory_usage = 0;
__attribute__((visibility("default"))) std::int64_t __total_memory_usage = 0;
__attribute__((visibility("default"))) std::int64_t __max_memory_usage = 0;

} // extern "C"

namespace zun::memory {

namespace {

std::uint64_t unsized_releases = 0;

void check_request(std::size_t size) {
  if (size > max_request)
    throw CapacityOverflow();
}

// The accounting of an allocation (change = its size) or a reallocation (change = new size minus
// old size), each step its own relaxed read-modify-write: current first, taking the value before
// it; then the total, which only grows; then the high-water mark from the value before.
void count_change(std::int64_t change) noexcept {
  const std::int64_t before = __atomic_fetch_add(&__curr_memory_usage, change, __ATOMIC_RELAXED);
  __atomic_fetch_add(&__total_memory_usage, change > 0 ? change : 0, __ATOMIC_RELAXED);
  std::int64_t mark = __atomic_load_n(&__max_memory_usage, __ATOMIC_RELAXED);
  // A failed compare-and-store reloads mark, so the loop ends once mark >= before.
  while (before > mark && !__atomic_compare_exchange_n(&__max_memory_usage, &mark, before, true,
                                                       __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
}

// Blocks aligned beyond what malloc guarantees; null when the allocator cannot satisfy it.
[[gnu::noinline]] void* aligned_block(std::size_t size, std::size_t alignment, bool zeroed) {
  void* block = nullptr;
  if (posix_memalign(&block, alignment, size) != 0)
    return nullptr;
  if (zeroed)
    std::memset(block, 0, size);
  return block;
}

// A counted allocation; one instance each for plain and zero-filled blocks, so the common case
// (default alignment, not zero-filled) is the accounting and a call of malloc.
template <bool zeroed> void* obtain(std::size_t size, std::size_t alignment) {
  check_request(size);
  if (size == 0)
    return zero_size_block(alignment);
  count_change(static_cast<std::int64_t>(size));
  void* block = nullptr;
  if (alignment > default_alignment)
    block = aligned_block(size, alignment, zeroed);
  else
    block = zeroed ? std::calloc(size, 1) : std::malloc(size);
  if (block == nullptr)
    allocation_failure(size, alignment);
  return block;
}

} // namespace

void* counted_alloc(std::size_t size, std::size_t alignment) {
  return obtain<false>(size, alignment);
}

void* counted_alloc_zeroed(std::size_t size, std::size_t alignment) {
  return obtain<true>(size, alignment);
}

void* counted_realloc(void* block, std::size_t old_size, std::size_t new_size) {
  check_request(old_size);
  check_request(new_size);
  if (old_size == 0)
    return counted_alloc(new_size);
  if (new_size == 0) {
    counted_release(block, old_size);
    return zero_size_block(default_alignment);
  }
  count_change(static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(old_size));
  void* moved = std::realloc(block, new_size);
  if (moved == nullptr)
    allocation_failure(new_size, default_alignment);
  return moved;
}

void counted_release(void* block, std::size_t size) noexcept {
  if (block == nullptr || size == 0)
    return;
  __atomic_fetch_sub(&__curr_memory_usage, static_cast<std::int64_t>(size), __ATOMIC_RELAXED);
  std::free(block);
}

void allocation_failure(std::size_t size, std::size_t alignment) noexcept {
  // Formatted on the stack and written in one call: the heap is what just failed.
  char line[128];
  const int length = std::snprintf(line, sizeof line,
                                   "vorant: memory allocation of %zu bytes with alignment %zu "
                                   "failed\n",
                                   size, alignment);
  if (length > 0) {
    const auto size_to_write = static_cast<std::size_t>(length) < sizeof line
                                   ? static_cast<std::size_t>(length)
                                   : sizeof line - 1;
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, size_to_write);
  }
  std::abort();
}

void note_unsized_release() noexcept {
  __atomic_fetch_add(&unsized_releases, 1, __ATOMIC_RELAXED);
}

std::uint64_t unsized_release_count() noexcept {
  return __atomic_load_n(&unsized_releases, __ATOMIC_RELAXED);
}

} // namespace zun::memory

extern "C" void zun_release_host_block(void* block, size_t size) {
  if (block == nullptr)
    return;
  if (size == 0) {
    std::free(block); // the host's malloc(0) block: nothing to count, but it is the host's
    return;
  }
  zun::memory::counted_release(block, size);
}
