// Storage that a resize does not write. A page the program never touches is never resident, so
// an array sized for the worst case but filled from the front (the unsatisfied list holds at most
// m clauses, and a few percent of them at a time) costs memory only for the part in use.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace zun::vorant {

// std::allocator, except that a value-initialising construct() (resize, the sized constructor)
// leaves trivial elements as they are.
template <class T> struct UntouchedAllocator : std::allocator<T> {
  template <class U> struct rebind { using other = UntouchedAllocator<U>; };
  UntouchedAllocator() = default;
  template <class U> UntouchedAllocator(const UntouchedAllocator<U>&) noexcept {}

  template <class U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
  template <class U, class... Args> void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

template <class T> using UntouchedVector = std::vector<T, UntouchedAllocator<T>>;

} // namespace zun::vorant
