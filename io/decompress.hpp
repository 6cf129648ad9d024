// Compressed formula files, told apart by their first bytes, never by their names.
#pragma once

#include <string>

namespace zun::host {

// gzip (1f 8b: every member of a multi-member file, trailing bytes after the last ignored),
// xz (fd 37 7a 58 5a 00: every stream of the file) or, for anything else, the bytes as they
// stand. False with error set ("cannot read: ..." without the file name) when compressed data
// is damaged, ends early, or decompresses to more than memory holds.
bool decompress(std::string& bytes, std::string& error);

} // namespace zun::host
