/*
 * Turns a file descriptor into pieces of bounded text. fill reads raw bytes into in_ and hashes
 * them if asked; next_unchecked hands them out directly, or through next_decoded and out_ when
 * compressed, and counts them against the limit. next wraps this with the work of the first call:
 * finding the compression and dropping the byte-order mark. Pieces point into these buffers, and
 * an empty one means the end or a failure, which failed() tells apart.
 */
#include "io/text_stream.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "io/escape.hpp"
#include "io/sha256.hpp"

namespace zun::host {

namespace {

constexpr std::size_t buffer_size = 1 << 20;

std::optional<std::uint64_t> regular_file_size(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0)
    return static_cast<std::uint64_t>(info.st_size);
  return std::nullopt;
}

// The raw buffer of a stream: a regular file smaller than buffer_size gets room for all of it
// (and the read that sees its end), so reading a small file neither zeroes nor maps a whole
// buffer: in a sweep of small files that was most of the harness's time per run.
std::size_t raw_buffer_size(std::optional<std::uint64_t> file_size) {
  // The spare byte lets fill ask for more after the last byte and so get the 0 that sets
  // at_file_end_: a 100-byte file gets 101.
  if (file_size && *file_size < buffer_size)
    return static_cast<std::size_t>(*file_size) + 1;
  return buffer_size;
}
constexpr std::string_view byte_order_mark = "\xef\xbb\xbf";

} // namespace

Result<std::unique_ptr<TextStream>> TextStream::open(const std::string& path,
                                                     const InputLimits& limits) {
  const bool from_stdin = path == "-";
  const std::string name = from_stdin ? "<stdin>" : path;
  const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return failure(exit_bad_input, "{}: cannot open: {}", escaped(name), std::strerror(errno));
  // The constructor is private, so std::make_unique cannot be used. Standard input is not owned
  // and stays open after the stream.
  return std::unique_ptr<TextStream>(new TextStream(fd, !from_stdin, name, limits));
}

TextStream::TextStream(int fd, bool owned, std::string name, const InputLimits& limits)
    : fd_(fd), owned_(owned), name_(std::move(name)), limits_(limits) {
  const std::optional<std::uint64_t> size = regular_file_size(fd_);
  file_size_ = size.value_or(0);
  in_.resize(raw_buffer_size(size));
}

TextStream::~TextStream() {
  if (owned_)
    close(fd_);
}

// Call it before the first next: fill hashes bytes only as it reads them, so earlier ones would be
// missing from the digest.
void TextStream::hash_raw_bytes() {
  raw_hash_ = std::make_unique<Sha256>();
}

// Bytes still waiting in in_ were hashed when fill read them, so only the unread rest is taken
// here. It is dropped, not kept as text, so finish with next first. A second call gives nothing,
// as the hash is spent.
std::optional<std::string> TextStream::raw_sha256() {
  if (!raw_hash_ || failed())
    return std::nullopt;
  char buffer[1 << 16];
  while (!at_file_end_) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return std::nullopt;
    at_file_end_ = got == 0;
    raw_hash_->update({buffer, static_cast<std::size_t>(got)});
  }
  std::string digest = raw_hash_->hex_digest();
  raw_hash_.reset();
  return digest;
}

// Keeps the first error, so a later one that follows from it cannot hide the cause. The empty view
// lets callers return the failure in one statement.
std::string_view TextStream::fail(std::string error) {
  if (error_.empty())
    error_ = std::move(error);
  return {};
}

std::string_view TextStream::buffered() const {
  return {in_.data() + in_begin_, in_end_ - in_begin_};
}

void TextStream::consume(std::size_t size) {
  in_begin_ += size;
}

// False only when a read fails: at the end of the file, or with in_ full, it returns true with
// fewer bytes than wanted, so callers check buffered(). Moving the unused bytes to the front makes
// room, but invalidates views into in_.
bool TextStream::fill(std::size_t wanted) {
  if (in_begin_ > 0) {
    std::memmove(in_.data(), in_.data() + in_begin_, in_end_ - in_begin_);
    in_end_ -= in_begin_;
    in_begin_ = 0;
  }
  while (in_end_ < wanted && in_end_ < in_.size() && !at_file_end_) {
    const ssize_t got = read(fd_, in_.data() + in_end_, in_.size() - in_end_);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      fail(fmt::format("cannot read: {}", std::strerror(errno)));
      return false;
    }
    at_file_end_ = got == 0;
    if (raw_hash_)
      raw_hash_->update({in_.data() + in_end_, static_cast<std::size_t>(got)});
    in_end_ += static_cast<std::size_t>(got);
  }
  return true;
}

std::string_view TextStream::next() {
  if (finished_ || failed())
    return {};
  if (started_)
    return next_unchecked();
  started_ = true;
  // Compression is judged once, from the first bytes; a file shorter than magic_size is judged on
  // what it has.
  if (!fill(magic_size))
    return {};
  compression_ = compression_of(buffered());
  if (compression_ != Compression::none) {
    try {
      decoder_ = make_decoder(compression_);
      out_.resize(buffer_size);
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
      return fail("cannot read: not enough memory to start decompressing");
    }
  }
  // The byte-order mark may arrive in more than one piece.
  std::string_view piece = next_unchecked();
  // If the first piece is only the byte 0xef, more pieces are gathered until three bytes can be
  // compared. They are copied to first_, since each call may overwrite the piece before.
  if (piece.size() < byte_order_mark.size() && byte_order_mark.starts_with(piece) &&
      !piece.empty()) {
    first_ = piece;
    while (first_.size() < byte_order_mark.size() && !(piece = next_unchecked()).empty())
      first_ += piece;
    piece = first_;
  }
  if (piece.starts_with(byte_order_mark))
    piece.remove_prefix(byte_order_mark.size());
  // A piece that held only the mark is now empty and would look like the end, so the next one is
  // fetched.
  return piece.empty() ? next_unchecked() : piece;
}

std::string_view TextStream::next_unchecked() {
  if (at_limit_) { // the text went on past the limit: what came before it was handed out
    over_limit_ = true;
    return fail(fmt::format("the text goes on past {} bytes, the most --max-input-bytes allows",
                            limits_.max_input_bytes));
  }
  const std::string_view piece = compression_ == Compression::none ? [&]() -> std::string_view {
    if (buffered().empty() && (!fill(1) || buffered().empty())) {
      finished_ = !failed();
      return {};
    }
    const std::string_view all = buffered();
    // Consuming only moves in_begin_, so the view stays valid until the next fill.
    consume(all.size());
    return all;
  }()
      : next_decoded();
  // The text up to the limit is handed out first, so a reader's error names the line the
  // limit falls on; the next call fails.
  const std::uint64_t room = limits_.max_input_bytes - std::min(limits_.max_input_bytes, total_);
  total_ += piece.size();
  // With a limit of 10 and 8 bytes handed out, a piece of 5 is cut to 2 and the next call fails. A
  // text of exactly 10 bytes passes, as nothing follows it.
  if (piece.size() > room) {
    at_limit_ = true;
    total_ = limits_.max_input_bytes;
    // An empty piece would look like the end of the text, so the failure is raised at once.
    if (room == 0)
      return next_unchecked();
    return piece.substr(0, static_cast<std::size_t>(room));
  }
  return piece;
}

// Loops until a decoder step yields text, the file ends or something fails. between_members_
// outlasts the call, because the step that ends a member may also produce text, which is returned
// first.
std::string_view TextStream::next_decoded() {
  const std::string_view format = compression_name(compression_);
  for (;;) {
    if (between_members_) {
      // xz streams may be followed by stream padding: zero bytes, four at a time.
      std::uint64_t padding = 0;
      while (compression_ == Compression::xz && fill(4) && !buffered().empty() &&
             buffered().front() == '\0') {
        const std::string_view bytes = buffered();
        const std::size_t zeros = std::min(bytes.find_first_not_of('\0'), bytes.size());
        padding += zeros;
        consume(zeros);
      }
      // The count runs across refills: 8 zero bytes pass, 6 are refused.
      if (padding % 4 != 0)
        return fail("cannot read: damaged xz data (stream padding not a multiple of 4 bytes)");
      if (!fill(magic_size))
        return {};
      if (buffered().empty()) {
        finished_ = true;
        return {};
      }
      if (!starts_member(compression_, buffered()))
        return fail(fmt::format("cannot read: trailing data after the {} data", format));
      decoder_->restart();
      between_members_ = false;
    }
    if (buffered().empty() && !fill(1))
      return {};
    std::span<const char> in(in_.data() + in_begin_, in_end_ - in_begin_);
    const std::size_t offered = in.size();
    DecodeStep step;
    try {
      step = decoder_->step(in, out_);
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
      return fail("cannot read: not enough memory to decompress");
    }
    // The step shortens in from the front by what it used, so the difference is what to consume.
    const std::size_t used = offered - in.size();
    consume(used);
    if (!step.error.empty())
      return fail("cannot read: " + damage_reason(step.error));
    between_members_ = step.ended;
    if (step.produced > 0)
      return {out_.data(), step.produced};
    if (step.ended || used > 0)
      continue;
    // No progress: the decoder needs more than is buffered.
    if (at_file_end_)
      return fail("cannot read: the compressed data ends early");
    // The decoder has seen a full buffer and used none of it, and there is no room to read more.
    if (in_end_ - in_begin_ == in_.size())
      return fail(fmt::format("cannot read: damaged {} data", format));
    // Asking for one byte more than is held forces a read; fill(1) would return at once and the
    // loop would spin.
    if (!fill(in_end_ - in_begin_ + 1))
      return {};
  }
}

std::string TextStream::damage_reason(const std::string& reason) const {
  if (compression_ != Compression::gzip || file_size_ == 0) // only a regular file is read again
    return reason;
  off_t offset = 0;
  // Reads the file again from its start with pread, which leaves the position of fd_ alone. A read
  // error counts as the end of the data, and if zlib finds no damage the decoder's reason stands.
  const std::optional<std::string> zlib_reason =
      zlib_gzip_damage([this, &offset](char* buffer, std::size_t size) -> std::size_t {
        for (;;) {
          const ssize_t got = pread(fd_, buffer, size, offset);
          if (got < 0 && errno == EINTR)
            continue;
          if (got <= 0)
            return 0;
          offset += got;
          return static_cast<std::size_t>(got);
        }
      });
  return zlib_reason.value_or(reason);
}

Result<std::string> read_text_file(const std::string& path, const InputLimits& limits) {
  Result<std::unique_ptr<TextStream>> opened = TextStream::open(path, limits);
  if (!opened)
    return std::move(opened).failure();
  TextStream& stream = **opened;
  std::string text;
  try {
    // Each piece is copied before the next call invalidates it.
    for (std::string_view piece; !(piece = stream.next()).empty();)
      text += piece;
  } catch (const std::bad_alloc&) {
    return failure(exit_bad_input, "{}: cannot read: not enough memory for the text",
                   escaped(stream.name()));
  }
  // The loop also ends on a failure, so text may be only a part until this is checked.
  if (stream.failed())
    return failure(exit_bad_input, "{}: {}", escaped(stream.name()), stream.error());
  return text;
}

} // namespace zun::host
