#pragma once
// The JSON forms of `Settings`: the reader of settings.json and of patched
// values, the value form, the compact form (pages, events) and the file form.
// No state, no locks; any thread.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "state/settings.h"

namespace state {

// Reads the whole text of settings.json: one JSON object and nothing but
// white space after it. Keys are matched exactly; unknown keys are skipped; a
// key given twice at the top level or inside lastRegion is an error (inside
// hotkeys/shotKeys the later one wins); each known key must have its exact
// JSON type (60.0 or -1 is no u32, null is no text). Keys that are missing
// take their values from one default_settings() made for this read. On any
// error returns nothing and, when `error` is given, a description.
std::optional<Settings> settings_from_json(std::string_view text, std::string* error = nullptr);

// The same rules applied to a parsed value.
std::optional<Settings> settings_from_value(const nlohmann::json& value, std::string* error = nullptr);
std::optional<Settings> settings_from_value(const nlohmann::ordered_json& value, std::string* error = nullptr);

// The 35 keys in field order (legacy keys never appear; lastRegion null when
// absent). Write it with base::dump_json to keep the number forms.
nlohmann::ordered_json settings_to_value(const Settings& settings);

// The compact form: no white space at all.
std::string settings_to_json(const Settings& settings);

// The form of settings.json: 2-space indent, {} for an empty map, integral
// coordinates as 100.0, non-ASCII unescaped, no line break at the end.
std::string settings_to_file_text(const Settings& settings);

// Each member of an object `patch` replaces the whole value of that key in the
// record's value form (nested maps are not merged); the result is read back
// with settings_from_value. A patch that is not an object changes nothing.
// Unknown keys are dropped; a value of the wrong type fails the whole patch
// (nothing returned, the reader's text in `error`). The caller runs
// migrate_hotkeys on the result.
std::optional<Settings> apply_settings_patch(const Settings& settings, const nlohmann::json& patch,
                                             std::string* error = nullptr);

}  // namespace state
