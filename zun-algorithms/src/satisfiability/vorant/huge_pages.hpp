// The searches' large arrays on transparent huge pages. At 10^6 variables the arrays of a
// search take about 200 MB and nearly every access of a flip lands on another 4 KiB page, so
// with small pages most of them also miss the TLB and pay a page walk.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace zun::vorant {

inline constexpr std::size_t huge_page_size = std::size_t{2} << 20;

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages when
// they are first touched. Advice only: where the kernel refuses it nothing changes, so its
// result is ignored. The storage itself comes from the counted heap like every other block.
inline void advise_huge_pages(void* data, std::size_t bytes) {
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (at + huge_page_size - 1) & ~(huge_page_size - 1);
  const std::uintptr_t end = (at + bytes) & ~(huge_page_size - 1);
  if (end > begin)
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The storage for n elements, allocated as assign or resize would (exactly n when it grows) and
// advised before anything is written to it. Only for arrays that are then filled: a huge page is
// resident as a whole once touched, so a reserve that stays mostly unused keeps small pages.
template <class T, class A> void reserve_on_huge_pages(std::vector<T, A>& v, std::size_t n) {
  if (n <= v.capacity())
    return;
  v.reserve(n);
  if (n * sizeof(T) >= huge_page_size)
    advise_huge_pages(v.data(), n * sizeof(T));
}

// v.assign(n, value) and v.resize(n) on advised storage.
template <class T, class A>
void assign_on_huge_pages(std::vector<T, A>& v, std::size_t n,
                          const std::type_identity_t<T>& value) {
  reserve_on_huge_pages(v, n);
  v.assign(n, value);
}
template <class T, class A> void resize_on_huge_pages(std::vector<T, A>& v, std::size_t n) {
  reserve_on_huge_pages(v, n);
  v.resize(n);
}

} // namespace zun::vorant
