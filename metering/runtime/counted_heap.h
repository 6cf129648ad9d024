/* Counted heap operations of the plug-in's own code (the memory counters of plugin.h).
 *
 * Every allocation, reallocation and release that code compiled into the plug-in performs goes
 * through these operations (the plug-in's operator new / delete family calls them), which
 * update __curr_memory_usage, __total_memory_usage and __max_memory_usage and then call the
 * process's malloc / calloc / posix_memalign / realloc / free with unchanged arguments.
 *
 * Sizes are the sizes the code requested, never what the allocator reserved; alignment does not
 * enter the counts. A request of zero bytes changes no counter and never reaches the allocator.
 */
#ifndef ZUN_COUNTED_HEAP_H
#define ZUN_COUNTED_HEAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Releases a block of size bytes that the host obtained from malloc and handed over (the
 * hyperparameter text): counted exactly as a counted release of size bytes, although its
 * allocation was never counted, so __curr_memory_usage can end below zero. A NULL block is
 * ignored; a non-NULL block of size 0 is still given back to free (the host's malloc made it),
 * without touching a counter. */
void zun_release_host_block(void* block, size_t size);

#ifdef __cplusplus
} /* extern "C" */

#include <cstddef>
#include <cstdint>
#include <new>

namespace zun::memory {

// What malloc guarantees on this platform and what the plain operator new promises.
inline constexpr std::size_t default_alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// The largest request that is not a capacity overflow: sizes beyond it cannot be an object's
// size and do not fit the signed 64-bit counters.
inline constexpr std::size_t max_request = static_cast<std::size_t>(PTRDIFF_MAX);

// A requested size beyond max_request (a size computation that overflowed the address range).
// Thrown before any counter changes; a fault, caught by the guard of entry_point.
class CapacityOverflow : public std::bad_alloc {
public:
  const char* what() const noexcept override { return "capacity overflow"; }
};

// The address handed out for a zero-byte request with the given alignment: not null, aligned,
// never dereferenced and never given to the allocator. Releasing it is a no-op.
inline void* zero_size_block(std::size_t alignment) noexcept {
  return reinterpret_cast<void*>(alignment);
}

// Counted allocation of size bytes (zero_size_block for 0). Alignments up to default_alignment
// use malloc / calloc, larger powers of two posix_memalign. Never returns null: a request the
// allocator cannot satisfy goes to allocation_failure, after the counters were updated.
// Throws CapacityOverflow for size > max_request.
void* counted_alloc(std::size_t size, std::size_t alignment = default_alignment);
void* counted_alloc_zeroed(std::size_t size, std::size_t alignment = default_alignment);

// Counted reallocation of a default-aligned block from old_size to new_size bytes, contents
// kept up to the smaller size. old_size 0 (block is a zero-size block) is a counted allocation,
// new_size 0 a counted release that returns zero_size_block. Throws CapacityOverflow when
// either size exceeds max_request; failure goes to allocation_failure with the block untouched.
void* counted_realloc(void* block, std::size_t old_size, std::size_t new_size);

// Counted release of a block of size bytes, size being what its allocation (or its last
// reallocation) requested. Null and zero-size blocks (size 0) are ignored.
void counted_release(void* block, std::size_t size) noexcept;

// Reports the failed request's size and alignment on standard error and aborts the process;
// never returns to the requester.
[[noreturn]] void allocation_failure(std::size_t size, std::size_t alignment) noexcept;

// Releases whose size the caller did not say (unsized operator delete): such a block is given
// back to free without touching a counter, so the counters would drift. The plug-in's code
// releases every block sized; this counter shows it, in tests that link the operators.
void note_unsized_release() noexcept;
std::uint64_t unsized_release_count() noexcept;

} // namespace zun::memory

#endif /* __cplusplus */

#endif /* ZUN_COUNTED_HEAP_H */
