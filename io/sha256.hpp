// SHA-256 of a byte string as lowercase hex: the plug-in a run used, named in its provenance, and
// the saves of reference runs, compared by the tests.
#pragma once

#include <string>
#include <string_view>

namespace zun::host {

std::string sha256_hex(std::string_view bytes);

} // namespace zun::host
