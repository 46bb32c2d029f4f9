#pragma once
// Strict reading of IPC argument values: the JSON decoder of the command
// arguments and of the records they carry (BeginRequest, Rect,
// ExportRequest).
//
// Numbers are typed by their JSON token: 3 is an unsigned integer, -1 a
// negative integer, 1.5 and 1e0 floating point; an unsigned field takes only
// the first. Messages read like "invalid type: string \"x\", expected u32",
// "missing field `fps`", "duplicate field `fps`". Pure functions; any thread.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Key paths of the keys that were given more than once in the JSON text,
// relative to the value being read: {"fps"} for a repeated `fps` of the record
// itself, {"rect", "x"} for a repeated `x` inside its `rect`.
using RepeatedKeys = std::span<const std::vector<std::string>>;

// A decoder of one record type: the value, the repeated keys below it, and
// where to put the message on failure.
template <class T>
using RecordDecoder = std::optional<T> (*)(const nlohmann::json& value, RepeatedKeys repeated, std::string* error);

// "null", "boolean `true`", "integer `-1`", "floating point `1.5`",
// "string \"abc\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
std::string invalid_type_message(const nlohmann::json& value, std::string_view expected);

// One value of a fixed type. On failure returns false and sets `error`.
bool read_json_value(const nlohmann::json& value, std::string& out, std::string& error);
bool read_json_value(const nlohmann::json& value, bool& out, std::string& error);
bool read_json_value(const nlohmann::json& value, std::uint32_t& out, std::string& error);
bool read_json_value(const nlohmann::json& value, std::uint64_t& out, std::string& error);
// Any integer token within 64 bits (never a fraction or an exponent form).
bool read_json_value(const nlohmann::json& value, std::int64_t& out, std::string& error);
bool read_json_value(const nlohmann::json& value, double& out, std::string& error);

// The repeated keys under `key`, with that first step taken off.
std::vector<std::vector<std::string>> repeated_keys_below(RepeatedKeys repeated, std::string_view key);

// Reads one record: a JSON object whose known fields are listed up front.
// Unknown keys are ignored. The first problem wins, in this order: not an
// object, a known field given twice, a field of the wrong type (in the order
// the fields are read), a required field that is missing.
class RecordReader {
 public:
  RecordReader(const nlohmann::json& value, std::string_view record_name, std::initializer_list<std::string_view> fields,
               RepeatedKeys repeated);

  // A field that must be present (null is a wrong type).
  template <class T>
  void required(std::string_view key, T& out) {
    if (const nlohmann::json* v = field(key, true)) read_json_value(*v, out, error_);
  }

  // A field that may be absent or null (both leave `out` empty).
  template <class T>
  void optional(std::string_view key, std::optional<T>& out) {
    const nlohmann::json* v = field(key, false);
    if (!v || v->is_null()) return;
    T value{};
    if (read_json_value(*v, value, error_)) out = std::move(value);
  }

  // An optional field holding a record of its own.
  template <class T>
  void optional(std::string_view key, std::optional<T>& out, RecordDecoder<T> decode) {
    const nlohmann::json* v = field(key, false);
    if (!v || v->is_null()) return;
    const auto below = repeated_keys_below(repeated_, key);
    std::optional<T> value = decode(*v, below, &error_);
    if (value)
      out = std::move(value);
    else if (error_.empty())
      error_ = "invalid value";
  }

  // True when every field was read; otherwise stores the first problem.
  bool finish(std::string* error) const;

 private:
  // The field's value, or null when it is absent (noting a missing required
  // field) or an earlier problem was found.
  const nlohmann::json* field(std::string_view key, bool required);

  const nlohmann::json& value_;
  RepeatedKeys repeated_;
  std::string error_;
  std::string missing_;  // the first required field found missing
};

}  // namespace base
