// Memory counters and counted heap operations.
#include <cstdint>
#include <cstdlib>

#include "counted_heap.h"

extern "C" {

__attribute__((visibility("default"))) std::int64_t __curr_memory_usage = 0;
__attribute__((visibility("default"))) std::int64_t __total_memory_usage = 0;
__attribute__((visibility("default"))) std::int64_t __max_memory_usage = 0;

void zun_release_host_block(void* block, size_t size) {
  if (block == nullptr)
    return;
  if (size > 0)
    __atomic_fetch_sub(&__curr_memory_usage, static_cast<std::int64_t>(size), __ATOMIC_RELAXED);
  std::free(block);
}

} // extern "C"
