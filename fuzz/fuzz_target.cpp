// One libFuzzer target: ZUN_FUZZ_CHECK names the check of checks.hpp it runs on every input.
#include <cstdio>
#include <cstdlib>

#include "checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = zun::fuzz::ZUN_FUZZ_CHECK(zun::fuzz::Bytes(data, size));
  if (!failure.empty()) {
    std::fprintf(stderr, "check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
