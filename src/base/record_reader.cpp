/*
 * Turns JSON values into typed C++ values and words the refusals. A RecordReader checks the shape
 * of the object on construction, then takes its fields one after another through `field`, and
 * `finish` gives the verdict. The first error is sticky: it stays in `error_` and turns later
 * reads into no-ops. The reader holds a reference and a span, not copies, so the JSON value and
 * the repeated-key paths must outlive it.
 */
#include "base/record_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/json_util.h"

namespace base {

using nlohmann::json;

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", base::f64_text(value.get<double>()));
    case json::value_t::string: return "string " + base::json_string_literal(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type_message(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

bool read_json_value(const json& value, std::string& out, std::string& error) {
  if (!value.is_string()) {
    error = invalid_type_message(value, "a string");
    return false;
  }
  out = value.get<std::string>();
  return true;
}

bool read_json_value(const json& value, bool& out, std::string& error) {
  if (!value.is_boolean()) {
    error = invalid_type_message(value, "a boolean");
    return false;
  }
  out = value.get<bool>();
  return true;
}

namespace {

// Goes by the stored number type, not by the sign: a json value built in C++ from the signed int 5
// is `number_integer` and is refused, while a parsed 5 is `number_unsigned`. For u32, 4294967295
// passes and 4294967296 is an invalid value.
template <class Unsigned>
bool read_unsigned(const json& value, Unsigned& out, std::string& error, std::string_view name) {
  if (value.type() == json::value_t::number_unsigned) {
    const std::uint64_t v = value.get<std::uint64_t>();
    if (v <= std::numeric_limits<Unsigned>::max()) {
      out = static_cast<Unsigned>(v);
      return true;
    }
    error = fmt::format("invalid value: integer `{}`, expected {}", v, name);
    return false;
  }
  if (value.type() == json::value_t::number_integer) {
    const std::int64_t v = value.get<std::int64_t>();
    if (v == 0) {  // "-0": an integer token, and zero
      out = 0;
      return true;
    }
    error = fmt::format("invalid value: integer `{}`, expected {}", v, name);
    return false;
  }
  error = invalid_type_message(value, name);
  return false;
}

}  // namespace

bool read_json_value(const json& value, std::uint32_t& out, std::string& error) {
  return read_unsigned(value, out, error, "u32");
}

bool read_json_value(const json& value, std::uint64_t& out, std::string& error) {
  return read_unsigned(value, out, error, "u64");
}

bool read_json_value(const json& value, std::int64_t& out, std::string& error) {
  if (value.type() == json::value_t::number_integer) {
    out = value.get<std::int64_t>();
    return true;
  }
  if (value.type() == json::value_t::number_unsigned) {
    const std::uint64_t v = value.get<std::uint64_t>();
    // Compared as unsigned before the cast: 9223372036854775808 is refused here, where casting
    // first would make it negative.
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(v);
      return true;
    }
    error = fmt::format("invalid value: integer `{}`, expected i64", v);
    return false;
  }
  error = invalid_type_message(value, "i64");
  return false;
}

// Integer tokens are accepted too, so 3 gives 3.0; large integers beyond 2^53 may be rounded.
bool read_json_value(const json& value, double& out, std::string& error) {
  if (!value.is_number()) {
    error = invalid_type_message(value, "f64");
    return false;
  }
  out = value.get<double>();
  return true;
}

// For the key "rect", {"rect", "x"} becomes {"x"}, while {"rect"} alone is left out: that repeat
// belongs to the outer record. The result owns its strings, and the caller must keep it alive
// while a nested decoder uses a span over it.
std::vector<std::vector<std::string>> repeated_keys_below(RepeatedKeys repeated, std::string_view key) {
  std::vector<std::vector<std::string>> below;
  for (const auto& path : repeated) {
    if (path.size() > 1 && path.front() == key) below.emplace_back(path.begin() + 1, path.end());
  }
  return below;
}

RecordReader::RecordReader(const json& value, std::string_view record_name,
                           std::initializer_list<std::string_view> fields, RepeatedKeys repeated)
    : value_(value), repeated_(repeated) {
  if (!value.is_object()) {
    error_ = invalid_type_message(value, fmt::format("struct {}", record_name));
    return;
  }
  // Longer paths are left for the nested record's decoder, and a repeated key that is not a known
  // field is ignored like other unknown keys.
  for (const auto& path : repeated) {
    if (path.size() == 1 && std::find(fields.begin(), fields.end(), path.front()) != fields.end()) {
      error_ = fmt::format("duplicate field `{}`", path.front());
      return;
    }
  }
}

const json* RecordReader::field(std::string_view key, bool required) {
  if (!error_.empty()) return nullptr;
  const auto it = value_.find(key);
  if (it == value_.end()) {
    // Kept apart from `error_` so that reading goes on: if `width` is missing and `fps`, read
    // later, has the wrong type, `finish` reports `fps`. Later missing fields do not replace the
    // first.
    if (required && missing_.empty()) missing_ = std::string(key);
    return nullptr;
  }
  return &*it;
}

bool RecordReader::finish(std::string* error) const {
  if (error_.empty() && missing_.empty()) return true;
  if (error) *error = !error_.empty() ? error_ : fmt::format("missing field `{}`", missing_);
  return false;
}

}  // namespace base
