#pragma once
// JSON helpers shared by the core's readers and writers (nlohmann-json
// underneath). Pure functions; any thread.
//
// Reading: `parse_json_strict` takes exactly one JSON value followed by nothing
// but white space, and refuses a key that repeats inside one object where the
// caller says so (by default: at the top level).
//
// Writing: `dump_json` lays values out like nlohmann's dump (2-space indent or
// compact, non-ASCII unescaped) but writes floating-point numbers in their
// shortest round-trip form with ".0" kept on integral values, writes a
// non-finite number as null, and replaces broken UTF-8 by U+FFFD instead of
// failing. Objects keep their own member order (use ordered_json for records
// with fixed field order).
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace base {

// Decides whether a key that occurs a second time inside one object is an
// error. `object_path` lists the keys (array positions as decimal text) from
// the root to that object; it is empty for the top-level object. Returning
// false lets the later value replace the earlier one.
using DuplicateKeyRule =
    std::function<bool(const std::vector<std::string>& object_path, const std::string& key)>;

// Refuses repeated keys in the top-level object only.
bool refuse_top_level_duplicates(const std::vector<std::string>& object_path, const std::string& key);

// Parses `text` as one JSON value with nothing but space, tab, line feed or
// carriage return after it. Strings must be valid UTF-8. On failure returns
// nothing and, when `error` is given, stores a description in it.
std::optional<nlohmann::json> parse_json_strict(std::string_view text, std::string* error = nullptr,
                                                const DuplicateKeyRule& refuse_duplicate = refuse_top_level_duplicates);
std::optional<nlohmann::ordered_json> parse_ordered_json_strict(
    std::string_view text, std::string* error = nullptr,
    const DuplicateKeyRule& refuse_duplicate = refuse_top_level_duplicates);

// `indent` < 0: compact, no white space at all; otherwise that many spaces per
// level, members on their own lines, empty objects and arrays as {} and [].
// No line break at the end.
std::string dump_json(const nlohmann::json& value, int indent = -1);
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1);

// A JSON string literal (quotes included) with standard escaping; broken UTF-8
// is replaced by U+FFFD.
std::string json_string_literal(std::string_view text);

// Shortest decimal text that reads back as the same 32-bit float ("0.1", "1",
// "1e-07"); "null" when not finite.
std::string f32_text(float value);
// The same number as a JSON value, so that `dump_json` writes it as
// `f32_text` does (never as the widened double's digits); null when not finite.
nlohmann::json f32_value(float value);
// Shortest decimal text that reads back as the same 64-bit float, with ".0"
// appended to integral values ("100.0", "0.1", "1e+20"); "null" when not finite.
std::string f64_text(double value);

}  // namespace base
