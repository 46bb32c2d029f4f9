/*
 * Turns one call into typed arguments. The Payload constructor parses the text but keeps a parse
 * error instead of throwing it, and the first keyed parameter raises it through keyed(). The take
 * methods for text, booleans and optional values pass what keyed() found to read_required or
 * read_optional, which convert it or throw ArgumentError. The raw body is moved out instead, so
 * one payload can give it once.
 */
#include "commands/command_args.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json_util.h"

namespace commands {

std::string missing_key_message(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string bytes_payload_message(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

namespace {

// An empty view is blank too, since find_first_not_of then returns npos.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

Payload::Payload(shell::IpcCall&& call) {
  raw_.is_bytes = call.raw_body;
  raw_.bytes = std::move(call.body);
  raw_.headers = std::move(call.headers);
  if (raw_.is_bytes || blank(raw_.bytes)) return;  // value_ stays null

  // A repeated key of the payload itself keeps its last value; a repeated key
  // further down is noted, so that the records can refuse it.
  const auto note_repeat = [this](const std::vector<std::string>& object_path, const std::string& key) {
    // An empty path means the repeated key sits in the payload's root. With
    // {"req":{"a":1,"a":2},"req":{"a":3}} the path req, a is noted first and dropped at the second
    // req, so the surviving value is not refused for it.
    if (object_path.empty()) {
      // The earlier value is replaced: what was noted inside it no longer counts.
      std::erase_if(repeated_, [&key](const std::vector<std::string>& path) { return path.front() == key; });
    } else {
      std::vector<std::string> path = object_path;
      path.push_back(key);
      repeated_.push_back(std::move(path));
    }
    return false;
  };
  std::string error;
  if (auto value = base::parse_json_strict(raw_.bytes, &error, note_repeat)) {
    value_ = std::move(*value);
  } else {
    parse_error_ = std::move(error);
    // Paths noted before the failure describe a value that was never stored.
    repeated_.clear();
  }
}

// A payload that is an array, a number or null gives a null pointer, just like an object without
// the key. The pointer leads into value_, so it must not outlive the payload.
const nlohmann::json* Payload::keyed(std::string_view command, std::string_view key) const {
  if (raw_.is_bytes) throw ArgumentError(bytes_payload_message(command, key));
  if (parse_error_) throw ArgumentError(invalid_args_message(command, key, *parse_error_));
  if (!value_.is_object()) return nullptr;
  const auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

std::vector<std::vector<std::string>> Payload::repeated_below(std::string_view key) const {
  return base::repeated_keys_below(repeated_, key);
}

RawBody Payload::take_raw_body() { return std::move(raw_); }

namespace arg {

namespace {

template <class T>
T read_required(std::string_view command, std::string_view key, const nlohmann::json* value) {
  if (!value) throw ArgumentError(missing_key_message(command, key));
  T out{};
  std::string error;
  if (!base::read_json_value(*value, out, error)) throw ArgumentError(invalid_args_message(command, key, error));
  return out;
}

// Absent and null both give nullopt before any conversion, but a wrong type still throws, so a bad
// optional argument is not silently dropped.
template <class T>
std::optional<T> read_optional(std::string_view command, std::string_view key, const nlohmann::json* value) {
  if (!value || value->is_null()) return std::nullopt;
  T out{};
  std::string error;
  if (!base::read_json_value(*value, out, error)) throw ArgumentError(invalid_args_message(command, key, error));
  return out;
}

}  // namespace

std::string Text::take(std::string_view command, Payload& payload) const {
  return read_required<std::string>(command, key, payload.keyed(command, key));
}

std::optional<std::string> OptionalText::take(std::string_view command, Payload& payload) const {
  return read_optional<std::string>(command, key, payload.keyed(command, key));
}

bool Boolean::take(std::string_view command, Payload& payload) const {
  return read_required<bool>(command, key, payload.keyed(command, key));
}

std::optional<std::uint64_t> OptionalUint::take(std::string_view command, Payload& payload) const {
  return read_optional<std::uint64_t>(command, key, payload.keyed(command, key));
}

// Has no null check: an explicit null is handed on as a JSON value. Copying leaves the payload
// intact.
nlohmann::json AnyJson::take(std::string_view command, Payload& payload) const {
  const nlohmann::json* value = payload.keyed(command, key);
  if (!value) throw ArgumentError(missing_key_message(command, key));
  return *value;
}

RawBody Raw::take(std::string_view, Payload& payload) const { return payload.take_raw_body(); }

}  // namespace arg
}  // namespace commands
