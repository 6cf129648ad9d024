/*
 * Turns a run's result into a byte string and back, so that it can cross between processes. One
 * field list drives both directions: encode_result passes it a callback that appends each field,
 * decode_result one that consumes each in the same order. Values are raw bytes in the host's own
 * layout, so both ends must be the same build. A failed read sticks, and is checked once at the
 * end.
 */
#include "runtime/result_wire.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "sweep/outcome.hpp"

namespace zun::host {

namespace {

class Writer {
public:
  template <class T> void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void put(std::string_view text) {
    // A 64-bit length goes first: "abc" takes 8 + 3 = 11 bytes.
    put(std::uint64_t{text.size()});
    bytes_.append(text);
  }
  template <class T> void put(const std::optional<T>& value) {
    // One presence byte, then the value if there is one: an empty optional takes 1 byte, a double
    // 1 + 8 = 9.
    put(value.has_value());
    if (value)
      put(*value);
  }
  void put(const std::vector<std::uint8_t>& values) {
    put(std::string_view(reinterpret_cast<const char*>(values.data()), values.size()));
  }
  std::string take() { return std::move(bytes_); }

private:
  std::string bytes_;
};

// Reads what Writer wrote; any read past the end leaves the reader failed.
class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <class T> void get(T& value) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>);
    if (!take(sizeof value))
      return;
    // take has already moved the view past the value, so its bytes lie just before the new start.
    std::memcpy(&value, bytes_.data() - sizeof value, sizeof value);
  }
  // A bool or an outcome as only a writer of this build gives them, or the reader fails: the
  // bytes come over a channel the plug-in of a run could write into too.
  void get(bool& value) {
    std::uint8_t byte = 2;
    get(byte);
    // Keeping the old ok_ in the test stops a later good field from clearing an earlier failure.
    ok_ = ok_ && byte <= 1;
    value = byte == 1;
  }
  void get(Outcome& outcome) {
    std::underlying_type_t<Outcome> number{};
    get(number);
    ok_ = ok_ && number < results::outcome_table.size();
    outcome = static_cast<Outcome>(number);
  }
  void get(std::string& text) {
    std::uint64_t size = 0;
    get(size);
    // The length is compared at its full 64 bits before it is used as a size, so an overlong one
    // fails without allocating.
    if (!ok_ || size > bytes_.size() || !take(size)) {
      ok_ = false;
      return;
    }
    text.assign(bytes_.data() - size, size);
  }
  template <class T> void get(std::optional<T>& value) {
    bool present = false;
    get(present);
    value.reset();
    if (ok_ && present)
      get(value.emplace());
  }
  void get(std::vector<std::uint8_t>& values) {
    std::string text;
    get(text);
    values.assign(text.begin(), text.end());
  }
  // Bytes left over count as a failure too, not only a short read.
  bool whole() const { return ok_ && bytes_.empty(); }

private:
  bool take(std::size_t size) {
    if (!ok_ || bytes_.size() < size) {
      ok_ = false;
      return false;
    }
    bytes_.remove_prefix(size);
    return true;
  }
  std::string_view bytes_;
  bool ok_ = true;
};

// One list of the fields for both directions.
template <class Stream, class Result> void fields(Stream& stream, Result& result) {
  // The order here is the wire format, and a field of RunResult not listed is lost in transit.
  stream(result.outcome);
  stream(result.error);
  stream(result.signal);
  stream(result.exit_status);
  stream(result.saves);
  stream(result.malformed_saves);
  stream(result.solution);
  stream(result.solution_well_formed);
  stream(result.solution_unsatisfied);
  stream(result.fuel_budget);
  stream(result.fuel_remaining);
  stream(result.signature);
  stream(result.memory);
  stream(result.wall_seconds);
  stream(result.call_seconds);
  stream(result.cpu_seconds);
  stream(result.max_rss_bytes);
  stream(result.plugin_stdout);
  stream(result.plugin_stderr);
}

} // namespace

std::string encode_result(const RunResult& result) {
  Writer writer;
  auto put = [&writer](const auto& field) {
    // A std::string would match the template put better than the string_view one and fail its
    // static_assert, hence the explicit view.
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>)
      writer.put(std::string_view(field));
    else
      writer.put(field);
  };
  fields(put, result);
  return writer.take();
}

std::optional<RunResult> decode_result(std::string_view bytes) {
  Reader reader(bytes);
  RunResult result;
  auto get = [&reader](auto& field) { reader.get(field); };
  fields(get, result);
  // Fields read before a failure may already be filled in, so the whole result is dropped.
  if (!reader.whole())
    return std::nullopt;
  return result;
}

} // namespace zun::host
