// SHA-256 of a byte string as lowercase hex, for comparing saved solutions with reference runs:
// the host's own digest (sweep/sha256.hpp), which the known digests of sha256_test check.
#pragma once

#include <string>
#include <string_view>

#include "sweep/sha256.hpp"

namespace zun::testing {

inline std::string sha256_hex(std::string_view bytes) {
  return results::sha256_hex(bytes);
}

} // namespace zun::testing
