// Output files written so that a failed write never leaves a truncated file or spoils an
// existing one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace zun::host {

// Runs write on standard output (path empty or "-") or on a temporary file beside path that is
// renamed over path only once every byte is written, so a failed write never leaves a truncated
// file or spoils an existing one. Returns an error message, empty on success.
std::string write_output(const std::string& path, const std::function<bool(std::FILE*)>& write);

} // namespace zun::host
