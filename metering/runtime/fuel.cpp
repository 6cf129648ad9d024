// Fuel and execution-signature counters: per-thread accumulators committed at function returns.
//
// This file is linked into the plug-in without the metering pass. Every update of an exported
// counter is one relaxed atomic read-modify-write: nothing else in memory is ordered by it.
#include "fuel.h"

#include <cstdint>

#include <cstdio>
#include <cstdlib>

#ifndef ZUN_SIGNATURE_START
#error "ZUN_SIGNATURE_START (the signature's build-time start value) must be defined"
#endif

extern "C" {

__attribute__((visibility("default"))) std::int64_t __fuel_remaining = 10000;
__attribute__((visibility("default"))) std::uint64_t __runtime_signature = ZUN_SIGNATURE_START;

__attribute__((visibility("hidden"),
               tls_model("initial-exec"))) __thread std::int64_t __thread_local_fuel_used = 0;
__attribute__((visibility("hidden"),
               tls_model("initial-exec"))) __thread std::uint64_t __thread_local_runtime_signature =
    0;

namespace {
// Set by the first commit that overdraws the budget. exit() runs the library's static
// destructors and atexit handlers, which are metered and commit too: without this they would
// print the signature again and call exit() a second time, which is undefined behaviour. A
// second thread that overdraws while the first is exiting returns and is ended with the process.
int exhausted = 0;
} // namespace

void __check_fuel(std::int64_t amount) {
  // Two's-complement wrap, like the hardware's lock sub; the budget is signed.
  const std::int64_t left = __atomic_sub_fetch(&__fuel_remaining, amount, __ATOMIC_RELAXED);
  if (left >= 0)
    return;
  if (__atomic_exchange_n(&exhausted, 1, __ATOMIC_RELAXED) != 0)
    return;
  std::printf("\nRuntime signature: %lu\n",
              static_cast<unsigned long>(__atomic_load_n(&__runtime_signature, __ATOMIC_RELAXED)));
  std::exit(ZUN_FUEL_EXHAUSTED_STATUS);
}

void __commit_tls() {
  // Fuel first: the signature printed on exhaustion leaves out this thread's newest blocks.
  const std::int64_t fuel = __thread_local_fuel_used;
  if (fuel >= 1) {
    __check_fuel(fuel);
    __thread_local_fuel_used = 0;
  }
  const std::uint64_t signature = __thread_local_runtime_signature;
  if (signature != 0) {
    __atomic_fetch_xor(&__runtime_signature, signature, __ATOMIC_RELAXED);
    __thread_local_runtime_signature = 0;
  }
}

} // extern "C"
