// Compressed formula files, told apart by their first bytes, never by their names: one decoder
// per format, each turning one member (gzip), stream (xz, bzip2) or frame (zstd) into text a
// piece at a time, so no file is ever held whole.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zun::host {

enum class Compression { none, gzip, xz, bzip2, zstd };

// The longest magic number below, in bytes.
inline constexpr std::size_t magic_size = 6;

// gzip 1f 8b, xz fd 37 7a 58 5a 00, bzip2 "BZh" and a block size digit 1-9, zstd 28 b5 2f fd
// (or a skippable frame, 5X 2a 4d 18); none for anything else. bytes holds the first
// magic_size bytes, or all there are.
Compression compression_of(std::string_view bytes);

std::string_view compression_name(Compression compression);

// Does bytes (at least magic_size of them, or all there are) start another member of this
// format's file?
bool starts_member(Compression compression, std::string_view bytes);

// What one step of a decoder did.
struct DecodeStep {
  std::size_t produced = 0; // text bytes written to the output
  bool ended = false;       // the member is complete: the next bytes start another, or nothing
  std::string error;        // "damaged ... data", when the data is not valid
};

class Decoder {
public:
  virtual ~Decoder() = default;
  // Decodes from the front of in (which it advances past what it used) into out.
  virtual DecodeStep step(std::span<const char>& in, std::span<char> out) = 0;
  // Makes ready for the next member.
  virtual void restart() = 0;
};

// zlib's reason for a damaged gzip file, read again from its start through read (which returns 0
// at the end), or nothing when zlib finds no damage: the reasons a gzip decoder gives are
// zlib's.
std::optional<std::string>
zlib_gzip_damage(const std::function<std::size_t(char*, std::size_t)>& read);

// A decoder for the format (not none); throws std::bad_alloc when its library cannot start.
std::unique_ptr<Decoder> make_decoder(Compression compression);

} // namespace zun::host
