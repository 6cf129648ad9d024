// Fuel and execution-signature counters: per-thread accumulators committed at function returns.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {

__attribute__((visibility("default"))) std::int64_t __fuel_remaining = 10000;
__attribute__((visibility("default"))) std::uint64_t __runtime_signature = 0;

__attribute__((visibility("hidden"), tls_model("initial-exec"))) thread_local std::int64_t
    __thread_local_fuel_used = 0;
__attribute__((visibility("hidden"), tls_model("initial-exec"))) thread_local std::uint64_t
    __thread_local_runtime_signature = 0;

void __check_fuel(std::int64_t amount) {
  const std::int64_t left =
      __atomic_sub_fetch(&__fuel_remaining, amount, __ATOMIC_RELAXED);
  if (left < 0) {
    std::printf("\nRuntime signature: %lu\n",
                static_cast<unsigned long>(__atomic_load_n(&__runtime_signature, __ATOMIC_RELAXED)));
    std::exit(87);
  }
}

void __commit_tls() {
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
