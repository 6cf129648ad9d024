// Text compressed in each form the host reads, made with the formats' own libraries, for tests
// that write compressed files (link ZLIB::ZLIB, LibLZMA::LibLZMA, BZip2::BZip2 and
// zstd::libzstd_shared).
#pragma once

#include <bzlib.h>
#include <cstdint>
#include <lzma.h>
#include <string>
#include <string_view>
#include <zlib.h>
#include <zstd.h>

namespace zun::testing {

inline std::string gzip_bytes(std::string_view text) {
  // compressBound allows for zlib's own framing; the 32 spare bytes cover the longer gzip header
  // and trailer, so one deflate call can finish the stream.
  std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
  z_stream stream{};
  // Adding 16 to the 15 window bits makes zlib write a gzip wrapper instead of its own.
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string xz_bytes(std::string_view text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  // The encoder writes from this position and advances it, so it starts at 0 and ends as the
  // compressed length.
  std::size_t size = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                          reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
  out.resize(size);
  return out;
}

inline std::string bzip2_bytes(std::string_view text) {
  // Worst case for bzip2 is 1% growth plus 600 bytes, so 1000 bytes of text get 1610. The call
  // then overwrites size with the real length.
  auto size = static_cast<unsigned int>(text.size() + text.size() / 100 + 600);
  std::string out(size, '\0');
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                           static_cast<unsigned int>(text.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

inline std::string zstd_bytes(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 19));
  return out;
}

} // namespace zun::testing
