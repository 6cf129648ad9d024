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

inline void* counted(void* p, std::size_t size) {
  if (p == nullptr)
    throw std::bad_alloc();
  heap.requested += size;
  heap.usable_live += static_cast<std::int64_t>(malloc_usable_size(p));
  if (heap.usable_live > heap.usable_peak)
    heap.usable_peak = heap.usable_live;
  return p;
}

void* operator new(std::size_t size) {
  return counted(std::malloc(size == 0 ? 1 : size), size);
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
  const auto align = static_cast<std::size_t>(alignment);
  return counted(std::aligned_alloc(align, (size + align - 1) / align * align), size);
}

void operator delete(void* p, std::align_val_t) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  operator delete(p);
}
