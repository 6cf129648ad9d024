// The one error rule of the host: a function that can fail returns a Result, holding its value or
// the Failure that stopped it; the command prints the failure as one line and ends with its exit
// status (cli/command_support). No error out-parameters, no value beside an error field. A caller
// that acts on more than the message (which fault stopped a sweep) gets a failure type of its own
// that says it.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "io/exit_codes.hpp"

namespace zun {

// Why a host function could not do its job: the one-line message a command prints after "zun: "
// and the exit status it ends with (an ExitCode).
struct Failure {
  int exit_status = exit_system;
  std::string message;
};

template <class... Args>
Failure failure(int exit_status, fmt::format_string<Args...> format, Args&&... args) {
  return {exit_status, fmt::format(format, std::forward<Args>(args)...)};
}

// A value of T, or the failure (a Failure, or E) that took its place. Converts from either, so a
// function returns `value` or `failure(...)`; the caller tests it and takes *result or
// result.failure().
template <class T, class E = Failure> class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, E>, "a Result of its own failure is ambiguous");

public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E failure) : state_(std::in_place_index<1>, std::move(failure)) {}
  // The value made in place from args, where moving a large one in would cost (a reader's hot
  // path).
  template <class... Args>
  explicit Result(std::in_place_t, Args&&... args)
      : state_(std::in_place_index<0>, std::forward<Args>(args)...) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The value; without one they throw std::bad_variant_access, never read out of range.
  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  // The value, or fallback when there is none.
  template <class U> T value_or(U&& fallback) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
  }

  // The failure, when there is no value (else std::bad_variant_access). The rvalue form moves it
  // out, for a caller that passes it on.
  const E& failure() const& { return std::get<1>(state_); }
  E failure() && { return std::get<1>(std::move(state_)); }

private:
  std::variant<T, E> state_;
};

// Success with nothing to return, or the failure.
template <class E> class [[nodiscard]] Result<void, E> {
public:
  Result() = default;
  Result(E failure) : failure_(std::move(failure)) {}

  bool has_value() const { return !failure_; }
  explicit operator bool() const { return has_value(); }

  // The failure, when there is one (else std::bad_optional_access).
  const E& failure() const& { return failure_.value(); }
  E failure() && { return std::move(failure_).value(); }

private:
  std::optional<E> failure_;
};

} // namespace zun
