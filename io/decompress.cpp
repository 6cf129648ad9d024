/*
 * Recognises gzip, xz, bzip2 and zstd by their leading bytes and decodes them behind one
 * interface. Each step points the library at the caller's input and output, makes one library
 * call, advances in past the bytes used and reports what was written, whether the member ended and
 * any damage. After an ended member, starts_member tells whether another follows and restart
 * prepares the decoder for it. Damage is returned as text, while memory failures the code
 * recognises are thrown as std::bad_alloc. zlib_gzip_damage stands apart: it inflates a gzip file
 * a second time just to find a reason.
 */
#include "io/decompress.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include <bzlib.h>
#include <fmt/format.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace zun::host {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view gzip_magic = "\x1f\x8b"sv;
// Split after \xfd because a hex escape takes in every hex digit that follows, and the '7' would
// join it. The sv suffix keeps the final zero byte, making 6 bytes.
constexpr std::string_view xz_magic = "\xfd"
                                      "7zXZ\0"sv;
constexpr std::string_view zstd_magic = "\x28\xb5\x2f\xfd"sv;

bool is_bzip2_magic(std::string_view bytes) {
  return bytes.size() >= 4 && bytes.substr(0, 3) == "BZh" && bytes[3] >= '1' && bytes[3] <= '9';
}

// substr merely shortens on short input, so the first test needs no size check; indexing bytes[0]
// does. The mask keeps the high half: 0x5a gives 0x50 and matches.
bool is_zstd_magic(std::string_view bytes) {
  if (bytes.substr(0, 4) == zstd_magic)
    return true;
  // A skippable frame: 50..5f 2a 4d 18.
  return bytes.size() >= 4 && (static_cast<unsigned char>(bytes[0]) & 0xf0) == 0x50 &&
         bytes.substr(1, 3) == "\x2a\x4d\x18"sv;
}

// The libraries count their input in unsigned int; a larger piece goes in several steps.
unsigned int piece_size(std::size_t size) {
  // With 5368709120 bytes offered, one step sees 4294967295 and the other 1073741825 stay in the
  // caller's span for later steps.
  return static_cast<unsigned int>(std::min<std::size_t>(size, UINT_MAX));
}

// gzip through ISA-L's inflate, which decodes the members of a formula file two to three
// times as fast as zlib (bench/README.md) and checks every member's CRC-32 and length.
class GzipDecoder final : public Decoder {
public:
  GzipDecoder() { restart(); }

  DecodeStep step(std::span<const char>& in, std::span<char> out) override {
    // The cast is there because the library's pointer is not const; the input is only read.
    state_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
    state_.avail_in = piece_size(in.size());
    state_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    state_.avail_out = piece_size(out.size());
    // The clipped count, not in.size(): the bytes used are offered minus what is left, which would
    // come out wrong for a clipped piece.
    const unsigned int offered = state_.avail_in;
    const unsigned int room = state_.avail_out;
    const int code = isal_inflate(&state_);
    // At a member's end the bytes read ahead of its trailer are handed back in avail_in.
    in = in.subspan(offered - state_.avail_in);
    // The end is read from block_state, because isal_inflate returns ISAL_DECOMP_OK both in
    // mid-member and at its end.
    DecodeStep done{room - state_.avail_out, state_.block_state == ISAL_BLOCK_FINISH, {}};
    if (code != ISAL_DECOMP_OK)
      done.error = fmt::format("damaged gzip data ({})", inflate_problem(code));
    return done;
  }

  void restart() override {
    // The init clears crc_flag, so the flag must be set after it, on every restart.
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_GZIP; // the gzip header and trailer are read and checked
  }

private:
  static std::string_view inflate_problem(int code) {
    switch (code) {
    case ISAL_INVALID_BLOCK:
      return "invalid deflate block";
    case ISAL_INVALID_SYMBOL:
      return "invalid deflate symbol";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance back";
    case ISAL_INVALID_WRAPPER:
      return "invalid gzip header";
    case ISAL_UNSUPPORTED_METHOD:
      return "not deflate";
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect data check";
    case ISAL_NEED_DICT:
      return "needs a preset dictionary";
    default:
      return "inflate error";
    }
  }

  inflate_state state_{};
};

// liblzma counts in size_t and 64 bits, so unlike the gzip and bzip2 decoders this one offers the
// whole span in one step.
class XzDecoder final : public Decoder {
public:
  XzDecoder() { restart(); }
  ~XzDecoder() override { lzma_end(&stream_); }

  DecodeStep step(std::span<const char>& in, std::span<char> out) override {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream_.avail_out = out.size();
    // LZMA_RUN never says that the input is over. A file cut short shows only as ended staying
    // false, which the caller has to notice.
    const lzma_ret code = lzma_code(&stream_, LZMA_RUN);
    in = in.subspan(in.size() - stream_.avail_in);
    DecodeStep done{out.size() - stream_.avail_out, code == LZMA_STREAM_END, {}};
    switch (code) {
    case LZMA_OK:
    case LZMA_STREAM_END:
    case LZMA_BUF_ERROR: // no progress possible now: more input is needed
      break;
    // Thrown rather than put in error, so that lack of memory is not taken for a damaged file.
    case LZMA_MEM_ERROR:
      throw std::bad_alloc();
    case LZMA_DATA_ERROR:
    case LZMA_FORMAT_ERROR:
      done.error = "damaged xz data";
      break;
    case LZMA_OPTIONS_ERROR:
      done.error = "xz data uses options this build cannot read";
      break;
    default:
      done.error = fmt::format("liblzma error {}", static_cast<int>(code));
    }
    return done;
  }

  // A single-stream decoder: what follows a stream is judged by the reader.
  void restart() override {
    // UINT64_MAX sets no memory limit. liblzma allows a new start on a used stream without
    // lzma_end, so restart serves the constructor as well.
    if (lzma_stream_decoder(&stream_, UINT64_MAX, 0) != LZMA_OK)
      throw std::bad_alloc();
  }

private:
  // The initialiser is required before the first liblzma call on the stream.
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class Bzip2Decoder final : public Decoder {
public:
  // Calls start, not restart, as there is no earlier state to end yet.
  Bzip2Decoder() { start(); }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&stream_); }

  DecodeStep step(std::span<const char>& in, std::span<char> out) override {
    stream_.next_in = const_cast<char*>(in.data());
    stream_.avail_in = piece_size(in.size());
    stream_.next_out = out.data();
    stream_.avail_out = piece_size(out.size());
    const unsigned int offered = stream_.avail_in;
    const unsigned int room = stream_.avail_out;
    const int code = BZ2_bzDecompress(&stream_);
    in = in.subspan(offered - stream_.avail_in);
    DecodeStep done{room - stream_.avail_out, code == BZ_STREAM_END, {}};
    if (code == BZ_MEM_ERROR)
      throw std::bad_alloc();
    // BZ_OK also covers running out of input or room, so it is not damage; the caller steps again.
    if (code != BZ_OK && code != BZ_STREAM_END)
      done.error = "damaged bzip2 data";
    return done;
  }

  void restart() override {
    // Must come before start, which clears stream_ and with it the only pointer to the old state's
    // memory.
    BZ2_bzDecompressEnd(&stream_);
    start();
  }

private:
  void start() {
    // Null allocator fields make the library use malloc and free; the init call reads them, so
    // they are cleared first.
    stream_ = {};
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK)
      throw std::bad_alloc();
  }
  bz_stream stream_{};
};

class ZstdDecoder final : public Decoder {
public:
  ZstdDecoder() : context_(ZSTD_createDCtx()) {
    if (context_ == nullptr)
      throw std::bad_alloc();
  }
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

  DecodeStep step(std::span<const char>& in, std::span<char> out) override {
    // Positions start at 0 for each step, so input.pos and output.pos are directly the bytes used
    // and written.
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    // The return value is an error code, 0 at the end of a frame, or otherwise a hint of how much
    // input to offer next.
    const std::size_t code = ZSTD_decompressStream(context_, &output, &input);
    in = in.subspan(input.pos);
    DecodeStep done{output.pos, false, {}};
    if (ZSTD_isError(code)) {
      if (ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation)
        throw std::bad_alloc();
      done.error = fmt::format("damaged zstd data ({})", ZSTD_getErrorName(code));
    } else {
      done.ended = code == 0; // the frame is decoded and flushed
    }
    return done;
  }

  // Resets the session alone: the context and its parameters are kept, and an unfinished frame is
  // forgotten.
  void restart() override { ZSTD_DCtx_reset(context_, ZSTD_reset_session_only); }

private:
  ZSTD_DCtx* context_;
};

} // namespace

// zlib's account of a gzip file that ISA-L found damaged: ISA-L names fewer kinds of damage
// than zlib, and the reasons given are zlib's (the Python module's reader gives the same ones).
// The file is inflated again from its start, member after member, through read(buffer, size),
// until zlib's first error.
std::optional<std::string>
zlib_gzip_damage(const std::function<std::size_t(char*, std::size_t)>& read) {
  z_stream stream{};
  // 15 is the largest window, 32 KiB, and adding 16 makes zlib accept only the gzip wrapper. If
  // zlib cannot start, the result is the same as for no damage.
  if (inflateInit2(&stream, 15 + 16) != Z_OK)
    return std::nullopt;
  std::vector<char> in(std::size_t{1} << 16);
  std::vector<char> out(std::size_t{1} << 16);
  std::optional<std::string> reason;
  for (std::size_t got = 0; !reason;) {
    if (stream.avail_in == 0) {
      // Asked for only when the last piece is used up, since read overwrites in. Returning 0 ends
      // the loop with no reason given.
      got = read(in.data(), in.size());
      if (got == 0)
        break;
      stream.next_in = reinterpret_cast<Bytef*>(in.data());
      stream.avail_in = static_cast<unsigned int>(got);
    }
    // The same buffer is offered each round and its text dropped; only inflate's checks matter
    // here.
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<unsigned int>(out.size());
    const int code = inflate(&stream, Z_NO_FLUSH);
    // inflateReset leaves next_in and avail_in alone, so the next member is read from the byte
    // after this one's trailer.
    if (code == Z_STREAM_END)
      inflateReset(&stream);
    else if (code != Z_OK && code != Z_BUF_ERROR)
      reason =
          fmt::format("damaged gzip data ({})", stream.msg != nullptr ? stream.msg : "zlib error");
  }
  inflateEnd(&stream);
  return reason;
}

// The formats differ in their first byte, so the order of the tests does not matter. Input shorter
// than a magic number matches none.
Compression compression_of(std::string_view bytes) {
  if (bytes.substr(0, gzip_magic.size()) == gzip_magic)
    return Compression::gzip;
  if (bytes.substr(0, xz_magic.size()) == xz_magic)
    return Compression::xz;
  if (is_bzip2_magic(bytes))
    return Compression::bzip2;
  if (is_zstd_magic(bytes))
    return Compression::zstd;
  return Compression::none;
}

std::string_view compression_name(Compression compression) {
  switch (compression) {
  case Compression::gzip:
    return "gzip";
  case Compression::xz:
    return "xz";
  case Compression::bzip2:
    return "bzip2";
  case Compression::zstd:
    return "zstd";
  case Compression::none:
    break;
  }
  return "plain";
}

bool starts_member(Compression compression, std::string_view bytes) {
  // Without the first test plain bytes would count as a member of Compression::none, as
  // compression_of returns none for them too.
  return compression != Compression::none && compression_of(bytes) == compression;
}

// The caller owns the decoder. none gives a null pointer, so it must be ruled out before the
// result is used.
std::unique_ptr<Decoder> make_decoder(Compression compression) {
  switch (compression) {
  case Compression::gzip:
    return std::make_unique<GzipDecoder>();
  case Compression::xz:
    return std::make_unique<XzDecoder>();
  case Compression::bzip2:
    return std::make_unique<Bzip2Decoder>();
  case Compression::zstd:
    return std::make_unique<ZstdDecoder>();
  case Compression::none:
    break;
  }
  return nullptr;
}

} // namespace zun::host
