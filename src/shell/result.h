#pragma once
// Errors as values for the shell's operations: a Result<T> holds either a
// value or a failure message; Outcome is the value-less form.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace shell {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  // The failure message; empty when the operation succeeded.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).message;
  }

 private:
  std::variant<T, Failure> state_;
};

class [[nodiscard]] Outcome {
 public:
  Outcome() = default;
  Outcome(Failure failure) : error_(std::move(failure.message)) {}
  static Outcome success() { return {}; }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    static const std::string none;
    return error_ ? *error_ : none;
  }

 private:
  std::optional<std::string> error_;
};

}  // namespace shell
