// The plug-in's operator new / delete family, linked into this program (so here it serves the
// whole process, and each case measures the change its own code makes).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

#include "counted_heap.h"
#include "zun/plugin.h"

namespace {

using zun::memory::max_request;
using zun::memory::unsized_release_count;

struct Change {
  std::int64_t total;    // bytes counted as obtained
  std::int64_t current;  // bytes still counted as held afterwards
  std::uint64_t unsized; // releases whose size was not passed
  bool operator==(const Change&) const = default;
};

void PrintTo(const Change& c, std::ostream* out) {
  *out << "{total +" << c.total << ", current +" << c.current << ", unsized +" << c.unsized << "}";
}

// Runs the action and returns how the counters moved. The action reports nothing through the
// test framework, so nothing else allocates in between.
Change measure(const std::function<void()>& action) {
  const std::int64_t total = __total_memory_usage;
  const std::int64_t current = __curr_memory_usage;
  const std::uint64_t unsized = unsized_release_count();
  action();
  return {__total_memory_usage - total, __curr_memory_usage - current,
          unsized_release_count() - unsized};
}

struct Plain {
  std::uint64_t a, b, c;
};
struct Base {
  virtual ~Base() = default;
  std::uint64_t tag = 1;
};
struct Derived : Base {
  std::uint64_t more[4] = {};
};
struct Tracked {
  ~Tracked() { tag = 0; }
  std::uint64_t tag = 1;
};
struct alignas(64) Wide {
  unsigned char bytes[64];
};

template <class T> void keep(T* pointer) {
  asm volatile("" : : "r"(pointer) : "memory");
}

struct OperatorCase {
  const char* name;
  std::function<void()> action;
  Change expected;
};

void PrintTo(const OperatorCase& c, std::ostream* out) {
  *out << c.name;
}

const OperatorCase operator_cases[] = {
    {"object_release_is_sized",
     [] {
       auto* object = new Plain{};
       keep(object);
       delete object;
     },
     {sizeof(Plain), 0, 0}},
    {"virtual_destructor_passes_the_dynamic_size",
     [] {
       Base* object = new Derived;
       keep(object);
       delete object;
     },
     {sizeof(Derived), 0, 0}},
    {"array_with_destructor_counts_its_cookie",
     [] {
       auto* array = new Tracked[3];
       keep(array);
       delete[] array;
     },
     {3 * sizeof(Tracked) + sizeof(std::size_t), 0, 0}},
    {"over_aligned_object",
     [] {
       auto* object = new Wide{};
       keep(object);
       if (reinterpret_cast<std::uintptr_t>(object) % 64 != 0)
         std::abort();
       delete object;
     },
     {sizeof(Wide), 0, 0}},
    {"container_growth_and_release",
     [] {
       std::vector<std::uint32_t> list;
       list.reserve(25);
       keep(list.data());  // else the unused block may be elided altogether
       list.assign(40, 7); // grows to 40 elements
       keep(list.data());
     },
     {25 * 4 + 40 * 4, 0, 0}},
    {"nothrow_forms_count_the_same",
     [] {
       auto* object = new (std::nothrow) Plain{};
       keep(object);
       delete object;
       void* block = ::operator new (100, std::align_val_t{128}, std::nothrow);
       ::operator delete (block, 100, std::align_val_t{128});
     },
     {sizeof(Plain) + 100, 0, 0}},
    {"zero_byte_requests_reach_nothing",
     [] {
       void* block = ::operator new(0);
       if (block == nullptr)
         std::abort();
       ::operator delete (block, std::size_t{0});
       void* unsized = ::operator new[](0);
       ::operator delete[](unsized); // a placeholder: not an unsized release of a real block
       void* aligned = ::operator new (0, std::align_val_t{256});
       ::operator delete (aligned, std::align_val_t{256});
     },
     {0, 0, 0}},
    // delete[] of a trivially destructible array cannot say its size: the one case the library
    // must avoid, shown here by the diagnostic counter and the uncounted release.
    {"trivial_array_release_is_unsized",
     [] {
       auto* array = new char[10];
       keep(array);
       delete[] array;
     },
     {10, 10, 1}},
};

class HeapOperators : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(HeapOperators, CountTheRequestedSizes) {
  EXPECT_EQ(measure(GetParam().action), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Family, HeapOperators, ::testing::ValuesIn(operator_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeapOperatorFaults, OversizedRequestsTouchNoCounter) {
  bool threw = false, aligned_threw = false;
  void* nothrow_result = &threw;
  const std::int64_t high_water = __max_memory_usage;
  const Change change = measure([&] {
    try {
      keep(::operator new(max_request + 1));
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    try {
      keep(::operator new[](SIZE_MAX, std::align_val_t{64}));
    } catch (const zun::memory::CapacityOverflow&) {
      aligned_threw = true;
    }
    nothrow_result = ::operator new(SIZE_MAX, std::nothrow);
  });
  EXPECT_TRUE(threw);
  EXPECT_TRUE(aligned_threw);
  EXPECT_EQ(nothrow_result, nullptr);
  EXPECT_EQ(change, (Change{0, 0, 0}));
  EXPECT_EQ(__max_memory_usage, high_water);
}

// clang hands operator new[] SIZE_MAX when count * size overflows; the capacity-overflow check
// turns that into the fault.
TEST(HeapOperatorFaults, ArrayLengthOverflowIsACapacityOverflow) {
  volatile std::size_t count = SIZE_MAX / 4;
  bool threw = false;
  const Change change = measure([&] {
    try {
      keep(new std::uint64_t[count]);
    } catch (const zun::memory::CapacityOverflow&) {
      threw = true;
    }
  });
  EXPECT_TRUE(threw);
  EXPECT_EQ(change, (Change{0, 0, 0}));
}

} // namespace
