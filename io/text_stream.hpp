// A file's text as it is read, decompressed on the way and bounded, so that no input (a device
// that never ends, a small file that expands to gigabytes) can take the host's memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/decompress.hpp"
#include "io/result.hpp"

namespace zun::host {

class Sha256;

// The longest text the host reads from one file, after decompression: 8 GiB unless the command
// says otherwise (--max-input-bytes).
inline constexpr std::uint64_t default_max_input_bytes = std::uint64_t{8} << 30;

struct InputLimits {
  std::uint64_t max_input_bytes = default_max_input_bytes;
};

// The text of one file, in pieces: plain or compressed as its first bytes say (every member of
// a gzip file, every stream of an xz or bzip2 file, every frame of a zstd file; anything else
// after the last is refused as trailing data), with a leading UTF-8 byte-order mark dropped.
class TextStream {
public:
  // path "-" is standard input (named "<stdin>"). A failure (bad input, "NAME: cannot open:
  // ...", the name escaped) when the file cannot be opened.
  static Result<std::unique_ptr<TextStream>> open(const std::string& path,
                                                  const InputLimits& limits);
  ~TextStream();
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // The next piece of text, valid until the next call; empty at the end or on failure.
  std::string_view next();

  bool failed() const { return !error_.empty(); }
  // What went wrong, without the file's name: "cannot read: ..." or, over_limit(), that the
  // text goes on past the limit.
  const std::string& error() const { return error_; }
  bool over_limit() const { return over_limit_; }
  bool out_of_memory() const { return out_of_memory_; } // the host's shortage, not the file's
  const std::string& name() const { return name_; }     // the path, or "<stdin>" (not escaped)
  Compression compression() const { return compression_; }
  // A regular file's size (0 for anything else): a compressed file's text is longer still, so
  // either way it bounds what the text's header may make a reader reserve.
  std::uint64_t size_hint() const { return file_size_; }

  // From the first read on, every byte taken from the file (as it is on disk, before
  // decompression) goes into a SHA-256 digest: a record can name the bytes its run read.
  void hash_raw_bytes();
  // The digest of the file's bytes: those read, then the rest of the file (what follows a
  // formula's end, which the reader leaves unread). Nothing without hash_raw_bytes, or once
  // the stream has failed.
  std::optional<std::string> raw_sha256();

private:
  TextStream(int fd, bool owned, std::string name, const InputLimits& limits);
  std::string_view next_unchecked();
  std::string_view next_decoded();
  bool fill(std::size_t wanted); // reads until wanted bytes are buffered, or the end
  std::string_view buffered() const;
  void consume(std::size_t size);
  std::string_view fail(std::string error);
  // The decoder's reason for damage, or for a gzip regular file zlib's (see zlib_gzip_damage).
  std::string damage_reason(const std::string& reason) const;

  int fd_;
  bool owned_; // close fd_ when done
  std::string name_;
  InputLimits limits_;
  std::uint64_t file_size_ = 0; // of a regular file, from fstat
  Compression compression_ = Compression::none;
  std::unique_ptr<Decoder> decoder_;
  std::vector<char> in_; // bytes read from the file, [in_begin_, in_end_) not yet used
  std::size_t in_begin_ = 0;
  std::size_t in_end_ = 0;
  bool at_file_end_ = false;     // read returned 0
  std::vector<char> out_;        // decoded text handed out by next
  bool between_members_ = false; // a member has ended; what follows is still to be judged
  bool finished_ = false;
  bool started_ = false;    // the first piece (and its byte-order mark) has been seen
  std::string first_;       // the first piece, when it had to be pieced together
  std::uint64_t total_ = 0; // text bytes handed out
  std::string error_;
  bool over_limit_ = false;
  bool out_of_memory_ = false;
  bool at_limit_ = false;            // the text handed out has reached the limit and more came
  std::unique_ptr<Sha256> raw_hash_; // of the bytes read so far, when asked for
};

// The whole text of a file, or why it could not be read (bad input, "NAME: ..."). For the forms
// whose reader needs all of it at once (JSON, assignments); DIMACS is read as it streams.
Result<std::string> read_text_file(const std::string& path, const InputLimits& limits = {});

} // namespace zun::host
