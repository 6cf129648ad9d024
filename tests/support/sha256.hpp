// SHA-256 of a byte string as lowercase hex, for comparing saved solutions with reference runs.
#pragma once

#include <string>
#include <string_view>

namespace zun::testing {

std::string sha256_hex(std::string_view bytes);

} // namespace zun::testing
