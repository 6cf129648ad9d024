// Fixed-width little-endian numbers and length-prefixed texts in a byte string, for the binary
// files the host keeps beside a results file (resume_index.hpp). A reader never reads past its
// bytes: a short or damaged input makes it fail, and every later read fails too.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zun::results {

class ByteWriter {
public:
  // Bytes handed on as they come, a MiB or a large array at a time, in their order.
  using Sink = std::function<void(std::string_view)>;
  ByteWriter() = default;
  // With a sink, bytes() holds only those not handed on yet (flush hands them on).
  explicit ByteWriter(Sink sink) : sink_(std::move(sink)) {}
  void u64(std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i)
      bytes[i] = static_cast<char>(value >> (8 * i));
    out_.append(bytes, sizeof bytes);
    if (sink_ && out_.size() >= sink_bytes)
      flush();
  }
  void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); } // every bit kept
  void text(std::string_view value) {
    u64(value.size());
    out_.append(value);
    if (sink_ && out_.size() >= sink_bytes)
      flush();
  }
  // A count, then the values as u64 or f64 would write them one by one: on a little-endian
  // machine in one copy (an index holds 16 bytes a run of these).
  template <class T> void values(const std::vector<T>& items) {
    static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>);
    u64(items.size());
    if constexpr (std::endian::native == std::endian::little) {
      const std::string_view bytes(reinterpret_cast<const char*>(items.data()),
                                   items.size() * sizeof(T));
      if (sink_ && bytes.size() >= sink_bytes) { // not copied: handed on as it is
        flush();
        sink_(bytes);
      } else {
        out_.append(bytes);
        if (sink_ && out_.size() >= sink_bytes)
          flush();
      }
    } else
      for (const T item : items)
        u64(std::bit_cast<std::uint64_t>(item));
  }
  std::string& bytes() { return out_; }
  void flush() {
    if (sink_ && !out_.empty()) {
      sink_(out_);
      out_.clear();
    }
  }

private:
  static constexpr std::size_t sink_bytes = 1 << 20;
  std::string out_;
  Sink sink_;
};

class ByteReader {
public:
  explicit ByteReader(std::string_view bytes) : in_(bytes) {}
  bool u64(std::uint64_t& value) {
    if (!ok_ || in_.size() < 8)
      return ok_ = false;
    value = 0;
    for (int i = 0; i < 8; ++i)
      value |= std::uint64_t(static_cast<unsigned char>(in_[std::size_t(i)])) << (8 * i);
    in_.remove_prefix(8);
    return true;
  }
  bool f64(double& value) {
    std::uint64_t bits = 0;
    if (!u64(bits))
      return false;
    value = std::bit_cast<double>(bits);
    return true;
  }
  bool text(std::string& value) {
    std::uint64_t size = 0;
    if (!u64(size) || size > in_.size())
      return ok_ = false;
    value.assign(in_.substr(0, size));
    in_.remove_prefix(size);
    return true;
  }
  // A count of items of at least item_bytes each: one the bytes left cannot hold is damage,
  // caught before anything is reserved for it.
  bool count(std::uint64_t& value, std::uint64_t item_bytes) {
    if (!u64(value) || (item_bytes > 0 && value > in_.size() / item_bytes))
      return ok_ = false;
    return true;
  }
  // What ByteWriter::values wrote; a count the bytes left cannot hold is damage.
  template <class T> bool values(std::vector<T>& items) {
    static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>);
    std::uint64_t size = 0;
    if (!count(size, sizeof(T)))
      return false;
    items.resize(size);
    if constexpr (std::endian::native == std::endian::little) {
      if (size > 0) // an empty vector's data() may be null, memcpy's never
        std::memcpy(items.data(), in_.data(), size * sizeof(T));
      in_.remove_prefix(size * sizeof(T));
    } else {
      for (T& item : items) {
        std::uint64_t bits = 0;
        u64(bits);
        item = std::bit_cast<T>(bits);
      }
    }
    return true;
  }
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && in_.empty(); }

private:
  std::string_view in_;
  bool ok_ = true;
};

} // namespace zun::results
