#pragma once
// The arguments of a call: the payload as the dispatcher reads it, and the
// argument kinds a command's parameters are declared with.
//
// A keyed parameter takes its value from the payload's object under its key:
//
//   kind             key absent         JSON null          wrong type
//   text             missing-key text   invalid-args text  invalid-args text
//   optional text    none               none               invalid-args text
//   boolean          missing-key text   invalid-args text  invalid-args text
//   optional uint    none               none               invalid-args text
//   any JSON value   missing-key text   the value null     —
//   record           missing-key text   invalid-args text  invalid-args text
//   optional record  none               none               invalid-args text
//
// When the payload is a raw byte body, any keyed parameter refuses the call
// with the bytes-payload text. Keys no parameter names are ignored. The raw
// body kind takes the bytes and headers as they came. A failure throws
// ArgumentError carrying the rejection text. Payloads belong to one call and
// are used by one thread at a time.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_reader.h"
#include "shell/ipc.h"

namespace commands {

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "command {} missing required key {}"
std::string missing_key_message(std::string_view command, std::string_view key);
// "invalid args `{}` for command `{}`: {}"
std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view reason);
// "command {} expected a value for key {} but the IPC call used a bytes payload"
std::string bytes_payload_message(std::string_view command, std::string_view key);

// The body and headers of a call, for the commands that take them whole.
struct RawBody {
  bool is_bytes = false;  // false: `bytes` is the JSON text the page sent
  std::string bytes;
  std::map<std::string, std::string> headers;  // names in lower case
};

class Payload {
 public:
  // Reads the call's JSON text (an empty text counts as null). Text that is
  // not JSON is kept as an error for the first keyed parameter to report.
  explicit Payload(shell::IpcCall&& call);

  // The value under `key`, or null when the payload has no such key (or is
  // no object). Throws ArgumentError for a bytes payload or unreadable JSON.
  const nlohmann::json* keyed(std::string_view command, std::string_view key) const;
  // The repeated keys inside the value under `key` (see RepeatedKeys).
  std::vector<std::vector<std::string>> repeated_below(std::string_view key) const;

  RawBody take_raw_body();

 private:
  RawBody raw_;
  nlohmann::json value_;
  std::optional<std::string> parse_error_;
  std::vector<std::vector<std::string>> repeated_;  // full key paths from the payload's root
};

namespace arg {

struct Text {
  std::string_view key;
  using Value = std::string;
  Value take(std::string_view command, Payload& payload) const;
};

struct OptionalText {
  std::string_view key;
  using Value = std::optional<std::string>;
  Value take(std::string_view command, Payload& payload) const;
};

struct Boolean {
  std::string_view key;
  using Value = bool;
  Value take(std::string_view command, Payload& payload) const;
};

struct OptionalUint {
  std::string_view key;
  using Value = std::optional<std::uint64_t>;
  Value take(std::string_view command, Payload& payload) const;
};

struct AnyJson {
  std::string_view key;
  using Value = nlohmann::json;
  Value take(std::string_view command, Payload& payload) const;
};

template <class T>
struct Record {
  std::string_view key;
  base::RecordDecoder<T> decode;
  using Value = T;
  Value take(std::string_view command, Payload& payload) const {
    const nlohmann::json* value = payload.keyed(command, key);
    if (!value) throw ArgumentError(missing_key_message(command, key));
    const auto repeated = payload.repeated_below(key);
    std::string error;
    std::optional<T> decoded = decode(*value, repeated, &error);
    if (!decoded) throw ArgumentError(invalid_args_message(command, key, error));
    return std::move(*decoded);
  }
};

template <class T>
struct OptionalRecord {
  std::string_view key;
  base::RecordDecoder<T> decode;
  using Value = std::optional<T>;
  Value take(std::string_view command, Payload& payload) const {
    const nlohmann::json* value = payload.keyed(command, key);
    if (!value || value->is_null()) return std::nullopt;
    const auto repeated = payload.repeated_below(key);
    std::string error;
    std::optional<T> decoded = decode(*value, repeated, &error);
    if (!decoded) throw ArgumentError(invalid_args_message(command, key, error));
    return decoded;
  }
};

struct Raw {
  using Value = RawBody;
  Value take(std::string_view command, Payload& payload) const;
};

constexpr Text text(std::string_view key) { return {key}; }
constexpr OptionalText optional_text(std::string_view key) { return {key}; }
constexpr Boolean boolean(std::string_view key) { return {key}; }
constexpr OptionalUint optional_uint(std::string_view key) { return {key}; }
constexpr AnyJson any_json(std::string_view key) { return {key}; }
template <class T>
constexpr Record<T> record(std::string_view key, base::RecordDecoder<T> decode) {
  return {key, decode};
}
template <class T>
constexpr OptionalRecord<T> optional_record(std::string_view key, base::RecordDecoder<T> decode) {
  return {key, decode};
}
constexpr Raw raw_body() { return {}; }

}  // namespace arg
}  // namespace commands
