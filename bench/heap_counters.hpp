// Heap accounting for a benchmark program: replaces the program's operator new and delete to
// count bytes asked for, releases, and usable bytes held (what the allocator actually handed
// out, its rounding included) with their high-water mark. Include it from exactly one source
// file of a program (the replacement operators are defined here).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

struct HeapCounters {
  std::uint64_t requested = 0;  // bytes asked for since the last reset
  std::uint64_t releases = 0;   // operator delete calls since the last reset
  std::int64_t usable_live = 0; // usable bytes currently held
  std::int64_t usable_peak = 0; // high-water mark of usable_live since the last reset
};
inline HeapCounters heap;

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr)
    throw std::bad_alloc();
  heap.requested += size;
  heap.usable_live += static_cast<std::int64_t>(malloc_usable_size(p));
  if (heap.usable_live > heap.usable_peak)
    heap.usable_peak = heap.usable_live;
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr)
    return;
  ++heap.releases;
  heap.usable_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

// The aligned forms, which the challenge's large arrays use.
void* operator new(std::size_t size, std::align_val_t alignment) {
  void* p = std::aligned_alloc(static_cast<std::size_t>(alignment),
                               (size + static_cast<std::size_t>(alignment) - 1) /
                                   static_cast<std::size_t>(alignment) *
                                   static_cast<std::size_t>(alignment));
  if (p == nullptr)
    throw std::bad_alloc();
  heap.requested += size;
  heap.usable_live += static_cast<std::int64_t>(malloc_usable_size(p));
  if (heap.usable_live > heap.usable_peak)
    heap.usable_peak = heap.usable_live;
  return p;
}

void operator delete(void* p, std::align_val_t) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  operator delete(p);
}
