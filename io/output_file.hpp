// Output files written so that a failed write never leaves a truncated file or spoils an
// existing one, and so that a path naming something other than a file is never replaced.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "io/result.hpp"

namespace zun::host {

// Runs write on standard output (path empty or "-"), or on path, which is first followed
// through any symbolic links (the links are kept; what they point to is written):
// - missing or a regular file: on a temporary file beside it, renamed over it only once every
//   byte is written, so a failed write never leaves a truncated file or spoils an existing one
//   (an existing file keeps its permission bits);
// - a character or block device or a FIFO: in place, opened for writing without truncation,
//   as a shell's `>` would;
// - a socket or a directory: refused.
// A system failure says why it could not ("cannot write PATH: ...").
Result<void> write_output(const std::string& path, const std::function<bool(std::FILE*)>& write);

} // namespace zun::host
