// An allocator for the few arrays that hold a whole challenge: blocks of 4 MiB and more are
// aligned to 2 MiB and marked for transparent huge pages, so filling 50 MB of literals takes 25
// page faults instead of 12,000 (each fault costs microseconds; together they were more than the
// generator's own work). Smaller blocks come from operator new as usual; every release is sized.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace zun::satisfiability {

template <class T> struct LargeArrayAllocator {
  using value_type = T;

  LargeArrayAllocator() = default;
  template <class U> LargeArrayAllocator(const LargeArrayAllocator<U>&) {}

  static constexpr std::size_t huge_page = std::size_t{2} << 20;
  static constexpr std::size_t large_block = std::size_t{4} << 20;

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T))
      throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_block)
      return static_cast<T*>(::operator new(bytes));
    void* block = ::operator new (bytes, std::align_val_t{huge_page});
    // Only whole huge pages: the tail stays in small pages, so no more is resident than the
    // array itself. A hint: without it the block works the same.
    madvise(block, bytes / huge_page * huge_page, MADV_HUGEPAGE);
    return static_cast<T*>(block);
  }

  // Sized where the build has sized releases (the plug-in's memory accounting needs the size).
  void deallocate(T* block, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
#if __cpp_sized_deallocation
    if (bytes < large_block)
      ::operator delete(block, bytes);
    else
      ::operator delete (block, bytes, std::align_val_t{huge_page});
#else
    if (bytes < large_block)
      ::operator delete(block);
    else
      ::operator delete (block, std::align_val_t{huge_page});
#endif
  }

  // Elements are default-initialised: resizing an array of literals leaves them for the caller
  // to write, instead of zeroing 50 MB first.
  template <class U> void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args> void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  template <class U> bool operator==(const LargeArrayAllocator<U>&) const {
    return true;
  }
};

} // namespace zun::satisfiability
