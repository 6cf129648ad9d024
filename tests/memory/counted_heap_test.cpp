// The counted heap operations called directly, from the plain runtime library.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "counted_heap.h"
#include "zun/plugin.h"

namespace {

using namespace zun::memory;

// The member order is the order of the braces in the scripts, and the defaulted comparison lets
// one assertion check all three values.
struct Counters {
  std::int64_t current;
  std::int64_t total;
  std::int64_t high_water;
  bool operator==(const Counters&) const = default;
};

// The three values are read one after another, so they form a consistent picture only while no
// other thread is allocating.
Counters counters() {
  return {__curr_memory_usage, __total_memory_usage, __max_memory_usage};
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the same namespace
// as Counters.
void PrintTo(const Counters& c, std::ostream* out) {
  *out << "{current " << c.current << ", total " << c.total << ", high-water " << c.high_water
       << "}";
}

// This process owns the counters; every test starts them at zero.
class CountedHeap : public ::testing::Test {
protected:
  void SetUp() override { __curr_memory_usage = __total_memory_usage = __max_memory_usage = 0; }
};

// One step of a script: allocate into a slot, reallocate a slot, or release it; then the
// counters it must leave.
enum class Op { Alloc, AllocZeroed, Realloc, Release };
// The caller supplies the old size because counted_realloc and counted_release take it as an
// argument; it must match the size the slot was last given.
struct Step {
  Op op;
  int slot;
  std::size_t old_size; // Realloc and Release: the slot's current size
  std::size_t size;     // Alloc, AllocZeroed, Realloc: the requested size
  Counters after;
};
struct Script {
  const char* name;
  std::vector<Step> steps;
};

// Counters are listed as current, total, high-water. Growing 100 to 160 adds 60 to current and
// total, and the mark becomes 100, the value before the request. Shrinking back takes 60 from
// current, leaves total at 160 and raises the mark to 160.
const Script scripts[] = {
    {"hundred_then_fifty",
     {{Op::Alloc, 0, 0, 100, {100, 100, 0}}, {Op::Alloc, 1, 0, 50, {150, 150, 100}}}},
    {"grow_to_160_and_back",
     {{Op::Alloc, 0, 0, 100, {100, 100, 0}},
      {Op::Realloc, 0, 100, 160, {160, 160, 100}},
      {Op::Realloc, 0, 160, 100, {100, 160, 160}}}},
    {"release_touches_current_only",
     {{Op::Alloc, 0, 0, 100, {100, 100, 0}},
      {Op::Alloc, 1, 0, 50, {150, 150, 100}},
      {Op::Release, 0, 100, 0, {50, 150, 100}},
      {Op::Release, 1, 50, 0, {0, 150, 100}}}},
    {"zero_byte_requests_change_nothing",
     {{Op::Alloc, 0, 0, 0, {0, 0, 0}},
      {Op::Alloc, 1, 0, 100, {100, 100, 0}},
      {Op::Alloc, 2, 0, 0, {100, 100, 0}}, // not even the high-water mark
      {Op::AllocZeroed, 3, 0, 0, {100, 100, 0}},
      {Op::Release, 0, 0, 0, {100, 100, 0}},
      {Op::Release, 1, 100, 0, {0, 100, 0}}}},
    // The mark is the value before each request: a peak released before the next request
    // never reaches it.
    {"released_peak_never_reaches_the_mark",
     {{Op::Alloc, 0, 0, 100, {100, 100, 0}},
      {Op::Release, 0, 100, 0, {0, 100, 0}},
      {Op::Alloc, 1, 0, 10, {10, 110, 0}},
      {Op::Alloc, 2, 0, 20, {30, 130, 10}}}},
    {"reallocation_from_and_to_zero",
     {{Op::Alloc, 0, 0, 0, {0, 0, 0}},
      {Op::Realloc, 0, 0, 64, {64, 64, 0}},  // a counted allocation
      {Op::Realloc, 0, 64, 0, {0, 64, 0}}}}, // a counted release
    {"same_size_reallocation_still_raises_the_mark",
     {{Op::Alloc, 0, 0, 40, {40, 40, 0}}, {Op::Realloc, 0, 40, 40, {40, 40, 40}}}},
    {"zero_filled_counts_like_plain",
     {{Op::AllocZeroed, 0, 0, 300, {300, 300, 0}}, {Op::Release, 0, 300, 0, {0, 300, 0}}}},
};

void PrintTo(const Script& script, std::ostream* out) {
  *out << script.name;
}

// The fixture base zeroes the counters before each script, and the interface adds the parameter
// without a second Test base.
class CountedHeapScript : public CountedHeap, public ::testing::WithParamInterface<Script> {};

TEST_P(CountedHeapScript, LeavesTheCountersOfEachStep) {
  // Slot numbers in the scripts must stay below 4.
  void* slots[4] = {};
  const auto& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // A reference, so that the pointer returned by an allocation or a move replaces the one in the
    // slot. After a release the slot keeps its old pointer, so a script must not release or
    // reallocate that slot again.
    void*& block = slots[step.slot];
    switch (step.op) {
    case Op::Alloc:
      block = counted_alloc(step.size);
      break;
    case Op::AllocZeroed:
      block = counted_alloc_zeroed(step.size);
      break;
    case Op::Realloc:
      block = counted_realloc(block, step.old_size, step.size);
      break;
    case Op::Release:
      counted_release(block, step.old_size);
      break;
    }
    // Stops at the first mismatch, since each step's expected values build on the step before.
    ASSERT_EQ(counters(), step.after) << "after step " << i + 1;
    // Zero-byte requests must return a non-null pointer too, including a reallocation down to 0.
    if (step.op != Op::Release)
      ASSERT_NE(block, nullptr) << "step " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, CountedHeapScript, ::testing::ValuesIn(scripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CountedHeap, BlocksAreUsableAlignedAndZeroFilledWhenAsked) {
  auto* zeroed = static_cast<unsigned char*>(counted_alloc_zeroed(4096));
  EXPECT_EQ(std::count(zeroed, zeroed + 4096, 0), 4096);
  // 200 is not a multiple of 256, so the size need not be rounded to the alignment by the caller.
  auto* aligned = static_cast<unsigned char*>(counted_alloc_zeroed(200, 256));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
  EXPECT_EQ(std::count(aligned, aligned + 200, 0), 200);

  auto* grown = static_cast<unsigned char*>(counted_alloc(10));
  std::memcpy(grown, "0123456789", 10);
  grown = static_cast<unsigned char*>(counted_realloc(grown, 10, 100000));
  EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
  // The reallocation found 4096 + 200 + 10 = 4306 bytes in use, which is the mark; its growth of
  // 99990 then brings current to 104296.
  EXPECT_EQ(counters(), (Counters{4096 + 200 + 100000, 4096 + 200 + 100000, 4096 + 200 + 10}));

  counted_release(zeroed, 4096);
  counted_release(aligned, 200);
  counted_release(grown, 100000);
  EXPECT_EQ(counters().current, 0);
}

TEST_F(CountedHeap, ZeroSizeBlocksAreAlignedPlaceholders) {
  void* block = counted_alloc(0, 64);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
  counted_release(block, 0); // must not reach free with a placeholder
  // A null block is ignored even with a nonzero size: the 100 is not subtracted.
  counted_release(nullptr, 100);
  EXPECT_EQ(counters(), (Counters{0, 0, 0}));
}

TEST_F(CountedHeap, CapacityOverflowFaultsBeforeAnyCounter) {
  // Three different nonzero values, so a counter that was reset or swapped would show.
  const Counters start{7, 9, 3};
  __curr_memory_usage = start.current;
  __total_memory_usage = start.total;
  __max_memory_usage = start.high_water;
  EXPECT_THROW(counted_alloc(max_request + 1), CapacityOverflow);
  EXPECT_THROW(counted_alloc_zeroed(SIZE_MAX, 64), CapacityOverflow);
  void* block = counted_alloc(16);
  // Five bytes include the terminator, which the string comparison after the failed reallocation
  // needs. That failure must leave the block, its contents and the counters as they were.
  std::memcpy(block, "kept", 5);
  const Counters with_block = counters();
  EXPECT_THROW(counted_realloc(block, 16, SIZE_MAX), std::bad_alloc);
  EXPECT_EQ(counters(), with_block);
  EXPECT_STREQ(static_cast<char*>(block), "kept");
  counted_release(block, 16);
  try {
    // SIZE_MAX / 2 + 1 is 2^63, one more than max_request, so this is the smallest size refused.
    counted_alloc(SIZE_MAX / 2 + 1);
    FAIL() << "no fault";
  } catch (const std::exception& fault) {
    EXPECT_STREQ(fault.what(), "capacity overflow");
  }
}

TEST_F(CountedHeap, HostBlockReleaseCountsAsARelease) {
  // malloc counted nothing for this block, so its release alone takes current from 0 to -37; the
  // counter is signed and may go below zero.
  char* text = static_cast<char*>(std::malloc(37));
  zun_release_host_block(text, 37);
  EXPECT_EQ(counters(), (Counters{-37, 0, 0}));
  zun_release_host_block(std::malloc(0), 0); // the host's malloc(0) block: freed, not counted
  zun_release_host_block(nullptr, 12);
  EXPECT_EQ(counters(), (Counters{-37, 0, 0}));
}

// In the dying child: the counters as the allocation-failure routine left them.
void print_counters_and_exit(int) {
  // A stack buffer, write and _exit avoid buffered output and exit handlers in a process that is
  // aborting. The nonzero status still counts as a death for EXPECT_DEATH.
  char line[160];
  const int length = std::snprintf(line, sizeof line, "counters at abort: %lld %lld %lld\n",
                                   static_cast<long long>(__curr_memory_usage),
                                   static_cast<long long>(__total_memory_usage),
                                   static_cast<long long>(__max_memory_usage));
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length);
  _exit(3);
}

// The first case starts with current at 5 and asks for 2^63 - 9 bytes. The child prints current
// 2^63 - 4, total 2^63 - 9 and mark 5, so the request is counted before the allocator reports
// failure.
TEST_F(CountedHeap, AllocatorFailureReportsSizeAndAlignmentAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Sizes up to max_request are no capacity overflow, but no allocator can satisfy these.
  EXPECT_DEATH(
      {
        std::signal(SIGABRT, print_counters_and_exit);
        __curr_memory_usage = 5;
        counted_alloc(max_request - 8);
      },
      "memory allocation of 9223372036854775799 bytes with alignment 16 failed\n"
      "counters at abort: 9223372036854775804 9223372036854775799 5\n");
  EXPECT_DEATH(counted_alloc_zeroed(max_request, 4096),
               "memory allocation of 9223372036854775807 bytes with alignment 4096 failed");
  // A failed reallocation reports the new size, 2^63 - 2, and not the growth over the 8 bytes
  // held.
  EXPECT_DEATH(
      {
        void* block = counted_alloc(8);
        counted_realloc(block, 8, max_request - 1);
      },
      "memory allocation of 9223372036854775806 bytes with alignment 16 failed");
}

TEST_F(CountedHeap, ConcurrentOperationsLoseNoUpdate) {
  constexpr int threads = 4;
  constexpr int rounds = 20000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < rounds; ++i) {
        // Sizes run from 1 to 64, and adding t gives the threads different sizes in the same
        // round.
        const std::size_t size = 1 + static_cast<std::size_t>((i + t) % 64);
        void* block = counted_alloc(size);
        block = counted_realloc(block, size, size + 8);
        counted_release(block, size + 8);
      }
    });
  for (auto& worker : workers)
    worker.join();
  // Each round adds its size for the allocation and 8 for the growth, so size 1 adds 9; the
  // release leaves the total alone.
  std::int64_t expected_total = 0;
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < rounds; ++i)
      expected_total += 1 + (i + t) % 64 + 8;
  EXPECT_EQ(counters().current, 0);
  EXPECT_EQ(counters().total, expected_total);
  // Each reallocation sees at least its own thread's block in use, so the mark can't stay 0. Each
  // thread holds one block of at most 72 bytes, so the mark can't pass 4 * 72 = 288.
  EXPECT_GT(counters().high_water, 0);
  EXPECT_LE(counters().high_water, threads * (64 + 8));
}

} // namespace
