// The replaceable operator new / delete family of the plug-in, in front of the counted heap
// operations. Linked into the plug-ins only (never into the plain libraries): the version script
// keeps these definitions out of the dynamic symbol table, so they serve the plug-in's own code
// and never interpose on the host's heap.
//
// How the size of every released block is known: the plug-in is compiled with
// -fsized-deallocation, so std::allocator (every container, string and map node of the library,
// nlohmann::json's included) releases with the sized operator delete and the element count it
// allocated, a delete expression on a complete type passes sizeof of its dynamic type (through
// the deleting destructor when the destructor is virtual), and an array with a non-trivial
// destructor passes the size its new[] requested, cookie included. Only delete[] of a trivially
// destructible array and delete of an incomplete type reach the unsized forms; the plug-in's
// code does neither (tests/memory checks the disassembly), and an unsized release that did
// happen would be freed uncounted and show in unsized_release_count(). Outside this family, the
// host's hyperparameter block comes with its size (entry_point's hyperparameters_size) and is
// released by zun_release_host_block.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "counted_heap.h"

namespace {

using zun::memory::counted_alloc;
using zun::memory::counted_release;
using zun::memory::default_alignment;
using zun::memory::max_request;
using zun::memory::zero_size_block;

std::size_t to_size(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}

// The nothrow forms differ only in returning null for a capacity overflow; an allocator failure
// still ends the process, as for every other request.
void* obtain_nothrow(std::size_t size, std::size_t alignment) noexcept {
  if (size > max_request)
    return nullptr;
  return counted_alloc(size, alignment);
}

void release_unsized(void* block, std::size_t alignment) noexcept {
  if (block == nullptr || block == zero_size_block(alignment))
    return;
  zun::memory::note_unsized_release();
  std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
  return counted_alloc(size);
}
void* operator new[](std::size_t size) {
  return counted_alloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return obtain_nothrow(size, default_alignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return obtain_nothrow(size, default_alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return counted_alloc(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return counted_alloc(size, to_size(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return obtain_nothrow(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return obtain_nothrow(size, to_size(alignment));
}

void operator delete(void* block, std::size_t size) noexcept {
  counted_release(block, size);
}
void operator delete[](void* block, std::size_t size) noexcept {
  counted_release(block, size);
}
void operator delete(void* block, std::size_t size, std::align_val_t) noexcept {
  counted_release(block, size);
}
void operator delete[](void* block, std::size_t size, std::align_val_t) noexcept {
  counted_release(block, size);
}

void operator delete(void* block) noexcept {
  release_unsized(block, default_alignment);
}
void operator delete[](void* block) noexcept {
  release_unsized(block, default_alignment);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  release_unsized(block, default_alignment);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  release_unsized(block, default_alignment);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
  release_unsized(block, to_size(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  release_unsized(block, to_size(alignment));
}
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  release_unsized(block, to_size(alignment));
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  release_unsized(block, to_size(alignment));
}
