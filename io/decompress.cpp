#include "io/decompress.hpp"

#include <cstdint>
#include <new>

#include <fmt/format.h>
#include <lzma.h>
#include <zlib.h>

namespace zun::host {

namespace {

constexpr std::size_t chunk = 1 << 20;

bool starts_with(const std::string& bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::string_view(bytes).substr(0, magic.size()) == magic;
}

bool gunzip(const std::string& in, std::string& out, std::string& error) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    error = "cannot read: zlib cannot start";
    return false;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = 0;
  std::size_t offered = 0; // input handed to zlib so far, in pieces that fit its counter
  for (;;) {
    if (stream.avail_in == 0 && offered < in.size()) {
      const std::size_t piece = std::min<std::size_t>(in.size() - offered, 1u << 30);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()) + offered);
      stream.avail_in = static_cast<uInt>(piece);
      offered += piece;
    }
    const std::size_t used = out.size();
    out.resize(used + chunk);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(chunk);
    const int code = inflate(&stream, Z_NO_FLUSH);
    out.resize(used + (chunk - stream.avail_out));
    if (code == Z_STREAM_END) {
      // Another member follows when the rest starts like one; anything else is ignored.
      const std::size_t rest = in.size() - offered + stream.avail_in;
      const auto* next = reinterpret_cast<const unsigned char*>(stream.next_in);
      if (rest >= 2 && next[0] == 0x1f && next[1] == 0x8b) {
        inflateReset(&stream);
        continue;
      }
      inflateEnd(&stream);
      return true;
    }
    if (code == Z_BUF_ERROR && stream.avail_in == 0 && offered == in.size()) {
      inflateEnd(&stream);
      error = "cannot read: the compressed data ends early";
      return false;
    }
    if (code != Z_OK && code != Z_BUF_ERROR) {
      error = fmt::format("cannot read: damaged gzip data ({})",
                          stream.msg != nullptr ? stream.msg : "zlib error");
      inflateEnd(&stream);
      return false;
    }
  }
}

bool unxz(const std::string& in, std::string& out, std::string& error) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
    error = "cannot read: liblzma cannot start";
    return false;
  }
  stream.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  stream.avail_in = in.size();
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + chunk);
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    stream.avail_out = chunk;
    const lzma_ret code = lzma_code(&stream, LZMA_FINISH);
    out.resize(used + (chunk - stream.avail_out));
    if (code == LZMA_OK)
      continue;
    lzma_end(&stream);
    switch (code) {
    case LZMA_STREAM_END:
      return true;
    case LZMA_BUF_ERROR:
      error = "cannot read: the compressed data ends early";
      return false;
    case LZMA_MEM_ERROR:
      error = "cannot read: not enough memory to decompress";
      return false;
    case LZMA_DATA_ERROR:
    case LZMA_FORMAT_ERROR:
      error = "cannot read: damaged xz data";
      return false;
    case LZMA_OPTIONS_ERROR:
      error = "cannot read: xz data uses options this build cannot read";
      return false;
    default:
      error = fmt::format("cannot read: liblzma error {}", static_cast<int>(code));
      return false;
    }
  }
}

} // namespace

bool decompress(std::string& bytes, std::string& error) {
  const bool gzip = starts_with(bytes, "\x1f\x8b");
  const bool xz = starts_with(bytes, std::string_view("\xfd"
                                                      "7zXZ\0",
                                                      6));
  if (!gzip && !xz)
    return true;
  std::string out;
  try {
    if (!(gzip ? gunzip(bytes, out, error) : unxz(bytes, out, error)))
      return false;
  } catch (const std::bad_alloc&) {
    error = "cannot read: not enough memory for the decompressed text";
    return false;
  }
  bytes = std::move(out);
  return true;
}

} // namespace zun::host
