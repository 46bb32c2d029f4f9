/*
 * Converts the settings record to and from JSON through one table that pairs each key with a
 * pointer to its member. The type of that pointer selects the FieldReader or FieldWriter overload,
 * so the table alone ties names to fields. Text is parsed strictly first, then takes the same
 * read_value path as values already parsed. A patch goes the whole way round: record to value,
 * members replaced, value back to a new record. Reading is all or nothing, since the first bad
 * field discards the record under construction.
 */
#include "state/settings_json.h"

#include <fmt/format.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <variant>

#include "base/json_util.h"

namespace state {

namespace {

using TextField = std::string Settings::*;
using CountField = std::uint32_t Settings::*;
using FlagField = bool Settings::*;
using MapField = ShortcutMap Settings::*;
using RegionField = std::optional<SavedRegion> Settings::*;
using LegacyField = std::optional<std::string> Settings::*;
using Member = std::variant<TextField, CountField, FlagField, MapField, RegionField, LegacyField>;

// The variant alternative held in member decides how the field is checked, read and written, so a
// new entry of an existing kind needs no other code in the reader or writer.
struct Field {
  std::string_view key;
  Member member;
};

// The 35 written keys in field order, then the 4 legacy keys (read only).
const std::array<Field, 39> fields{{
    {"saveDir", &Settings::save_dir},
    {"fileNameTemplate", &Settings::file_name_template},
    {"afterRecord", &Settings::after_record},
    {"fps", &Settings::fps},
    {"quality", &Settings::quality},
    {"codec", &Settings::codec},
    {"format", &Settings::format},
    {"showCursor", &Settings::show_cursor},
    {"systemAudio", &Settings::system_audio},
    {"microphone", &Settings::microphone},
    {"micDevice", &Settings::mic_device},
    {"countdown", &Settings::countdown},
    {"rememberRegion", &Settings::remember_region},
    {"showBorder", &Settings::show_border},
    {"gifFps", &Settings::gif_fps},
    {"gifWidth", &Settings::gif_width},
    {"gifQuality", &Settings::gif_quality},
    {"shotDir", &Settings::shot_dir},
    {"shotFormat", &Settings::shot_format},
    {"shotAutoSave", &Settings::shot_auto_save},
    {"shotMagnifier", &Settings::shot_magnifier},
    {"shotWindowSnap", &Settings::shot_window_snap},
    {"hotkeys", &Settings::hotkeys},
    {"shotKeys", &Settings::shot_keys},
    {"launchAtLogin", &Settings::launch_at_login},
    {"showDockIcon", &Settings::show_dock_icon},
    {"menubarTimer", &Settings::menubar_timer},
    {"theme", &Settings::theme},
    {"autoCheckUpdate", &Settings::auto_check_update},
    {"autoDownloadUpdate", &Settings::auto_download_update},
    {"updateChannel", &Settings::update_channel},
    {"skippedVersion", &Settings::skipped_version},
    {"deviceId", &Settings::device_id},
    {"lastRegion", &Settings::last_region},
    {"onboarded", &Settings::onboarded},
    {"hotkeyShot", &Settings::hotkey_shot},
    {"hotkeyRecord", &Settings::hotkey_record},
    {"hotkeyFullscreen", &Settings::hotkey_fullscreen},
    {"hotkeyPause", &Settings::hotkey_pause},
}};
// Length of the written prefix of fields. Writing and default filling both stop here, so a new
// persisted key goes before the legacy entries and this count rises with it; placed after them, it
// would be read but neither written nor given a default.
constexpr std::size_t written_field_count = 35;

// A linear, case-sensitive search over all 39 entries, legacy ones included. index is set only on
// a match, and the caller uses it to mark the field as seen.
const Field* find_field(std::string_view key, std::size_t& index) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) {
      index = i;
      return &fields[i];
    }
  }
  return nullptr;
}

// How a JSON value is named in an error text.
template <class Json>
std::string describe(const Json& v) {
  switch (v.type()) {
    // The leading space separates Latin letters from the Chinese text before them, because the
    // format in wrong_type adds none. The expected texts that start with a Latin letter bring
    // their own space too.
    case nlohmann::json::value_t::null: return " null";
    case nlohmann::json::value_t::boolean: return fmt::format("布尔值 {}", v.template get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return fmt::format("整数 {}", base::dump_json(v));
    case nlohmann::json::value_t::number_float: return fmt::format("浮点数 {}", base::dump_json(v));
    case nlohmann::json::value_t::string: return fmt::format("字符串 {}", base::dump_json(v));
    case nlohmann::json::value_t::array: return "数组";
    case nlohmann::json::value_t::object: return "对象";
    default: return "未知的值";
  }
}

// where may be a dotted path, so a number under shot in hotkeys is reported as hotkeys.shot. For
// fps given as true the text ends in 实际为布尔值 true.
template <class Json>
std::string wrong_type(std::string_view where, const Json& found, std::string_view expected) {
  return fmt::format("设置项 {} 的类型不对：应为{}，实际为{}", where, expected, describe(found));
}

// Reads one known field from `v` into `out`; returns an error text or "".
template <class Json>
struct FieldReader {
  const Json& v;
  std::string_view key;
  Settings& out;

  std::string operator()(TextField m) const {
    if (!v.is_string()) return wrong_type(key, v, "字符串");
    out.*m = v.template get<std::string>();
    return {};
  }
  std::string operator()(CountField m) const {
    // Parsed text holds non-negative integers as unsigned; values built in
    // code may hold them as signed.
    const bool in_range =
        v.is_number_unsigned()
            ? v.template get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
            : v.is_number_integer() && v.template get<std::int64_t>() >= 0 &&
                  v.template get<std::int64_t>() <= std::int64_t{std::numeric_limits<std::uint32_t>::max()};
    // 4294967295 passes and 4294967296 fails. A float fails even when it is whole, because it is
    // neither unsigned nor integer in the JSON type.
    if (!in_range) return wrong_type(key, v, " u32（0 到 4294967295 的整数）");
    // The check above has proved the value lies in the u32 range, so neither conversion changes
    // it, even when it is stored as signed.
    out.*m = static_cast<std::uint32_t>(v.template get<std::uint64_t>());
    return {};
  }
  std::string operator()(FlagField m) const {
    if (!v.is_boolean()) return wrong_type(key, v, "布尔值");
    out.*m = v.template get<bool>();
    return {};
  }
  std::string operator()(MapField m) const {
    if (!v.is_object()) return wrong_type(key, v, " a map");
    // Filled locally and moved into the record only after every entry has proved to be text. The
    // result holds just the ids given; adding absent ones is left to migrate_hotkeys.
    ShortcutMap map;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!it.value().is_string()) return wrong_type(fmt::format("{}.{}", key, it.key()), it.value(), "字符串");
      map[it.key()] = it.value().template get<std::string>();
    }
    out.*m = std::move(map);
    return {};
  }
  std::string operator()(RegionField m) const {
    // An explicit null is a valid value meaning no region. The caller still marks the key as seen,
    // so no default replaces it.
    if (v.is_null()) {
      (out.*m).reset();
      return {};
    }
    if (!v.is_object()) return wrong_type(key, v, " struct SavedRegion");
    SavedRegion region;
    const std::pair<const char*, double SavedRegion::*> numbers[] = {
        {"x", &SavedRegion::x}, {"y", &SavedRegion::y}, {"width", &SavedRegion::width}, {"height", &SavedRegion::height}};
    // All five members are required, so a region without height fails the whole read. Other
    // members are ignored.
    auto monitor = v.find("monitor");
    if (monitor == v.end()) return fmt::format("设置项 {} 缺少字段 monitor", key);
    if (!monitor->is_string()) return wrong_type(fmt::format("{}.monitor", key), *monitor, "字符串");
    region.monitor = monitor->template get<std::string>();
    for (const auto& [name, field] : numbers) {
      auto it = v.find(name);
      if (it == v.end()) return fmt::format("设置项 {} 缺少字段 {}", key, name);
      // Whole numbers are accepted as well as floats: 100 is read as 100.0.
      if (!it->is_number()) return wrong_type(fmt::format("{}.{}", key, name), *it, "数字");
      region.*field = it->template get<double>();
    }
    out.*m = std::move(region);
    return {};
  }
  std::string operator()(LegacyField m) const {
    // Null leaves the legacy key absent, whereas an empty text still counts as a value.
    if (v.is_null()) {
      (out.*m).reset();
      return {};
    }
    if (!v.is_string()) return wrong_type(key, v, "字符串");
    out.*m = v.template get<std::string>();
    return {};
  }
};

template <class Json>
std::optional<Settings> read_value(const Json& value, std::string* error) {
  const auto fail = [&](std::string text) -> std::optional<Settings> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  if (!value.is_object()) return fail(fmt::format("设置的类型不对：应为 struct Settings，实际为{}", describe(value)));
  // Starts with zeros and empty texts, not the defaults. seen records which fields were really
  // read, so that a false or 0 from the input is not mistaken for a missing key.
  Settings out;
  std::bitset<fields.size()> seen;
  // With several bad fields, the one reported is the first in the value's own order: by key name
  // for nlohmann::json, by insertion for ordered_json.
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::size_t index = 0;
    const Field* field = find_field(it.key(), index);
    if (!field) continue;
    std::string problem = std::visit(FieldReader<Json>{it.value(), field->key, out}, field->member);
    if (!problem.empty()) return fail(std::move(problem));
    seen.set(index);
  }
  // Missing keys come from one default record made for this read; legacy keys
  // that are missing simply stay absent.
  bool complete = true;
  for (std::size_t i = 0; i < written_field_count; ++i) complete = complete && seen.test(i);
  // A value with all 35 keys, such as one that began as settings_to_value, never calls
  // default_settings and so makes no unneeded deviceId.
  if (!complete) {
    const Settings defaults = default_settings();
    for (std::size_t i = 0; i < written_field_count; ++i) {
      // The same member pointer names the source and the target, so one generic lambda copies a
      // field of any kind.
      if (!seen.test(i)) std::visit([&](auto m) { out.*m = defaults.*m; }, fields[i].member);
    }
  }
  return out;
}

// The value form of one field (legacy fields are never written).
struct FieldWriter {
  const Settings& s;
  nlohmann::ordered_json operator()(TextField m) const { return s.*m; }
  nlohmann::ordered_json operator()(CountField m) const { return s.*m; }
  nlohmann::ordered_json operator()(FlagField m) const { return s.*m; }
  nlohmann::ordered_json operator()(MapField m) const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The map iterates in byte order and ordered_json keeps insertion order, so equal maps give
    // the same text.
    for (const auto& [action, accelerator] : s.*m) object[action] = accelerator;
    return object;
  }
  nlohmann::ordered_json operator()(RegionField m) const {
    // The key is written as null instead of being left out, and the reader turns that null back
    // into an absent region.
    if (!(s.*m)) return nullptr;
    const SavedRegion& r = *(s.*m);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["monitor"] = r.monitor;
    object["x"] = r.x;
    object["y"] = r.y;
    object["width"] = r.width;
    object["height"] = r.height;
    return object;
  }
  // std::visit needs an overload for every alternative. The writing loop stops before the legacy
  // entries, so this one is there for the type check.
  nlohmann::ordered_json operator()(LegacyField) const { return nullptr; }
};

// A field named twice at the top level, or a member of lastRegion named
// twice, makes the text unusable; a repeated name that is no field is
// skipped like any unknown name.
bool refuse_settings_duplicates(const std::vector<std::string>& path, const std::string& key) {
  std::size_t index = 0;
  // An empty path means the top level. A second fps is refused there, while a second shot inside
  // hotkeys arrives with hotkeys as its path and falls through to false.
  if (path.empty()) return find_field(key, index) != nullptr;
  if (path.size() == 1 && path[0] == "lastRegion")
    return key == "monitor" || key == "x" || key == "y" || key == "width" || key == "height";
  return false;
}

}  // namespace

std::optional<Settings> settings_from_json(std::string_view text, std::string* error) {
  // Duplicates have to be caught during parsing, because the finished object holds one value per
  // key and read_value could no longer see them.
  std::optional<nlohmann::json> value = base::parse_json_strict(text, error, refuse_settings_duplicates);
  if (!value) return std::nullopt;
  return read_value(*value, error);
}

std::optional<Settings> settings_from_value(const nlohmann::json& value, std::string* error) {
  return read_value(value, error);
}

std::optional<Settings> settings_from_value(const nlohmann::ordered_json& value, std::string* error) {
  return read_value(value, error);
}

nlohmann::ordered_json settings_to_value(const Settings& settings) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < written_field_count; ++i) {
    // Insertion follows the table, which gives every JSON form its fixed key order.
    value[std::string(fields[i].key)] = std::visit(FieldWriter{settings}, fields[i].member);
  }
  return value;
}

std::string settings_to_json(const Settings& settings) { return base::dump_json(settings_to_value(settings)); }

std::string settings_to_file_text(const Settings& settings) {
  return base::dump_json(settings_to_value(settings), 2);
}

std::optional<Settings> apply_settings_patch(const Settings& settings, const nlohmann::json& patch,
                                             std::string* error) {
  // Starts from all 35 keys, so whatever the patch leaves out keeps its current value and not a
  // default. Legacy values still held in settings are not carried over, as the value form omits
  // them.
  nlohmann::ordered_json value = settings_to_value(settings);
  if (patch.is_object()) {
    // A patch of hotkeys with only shot leaves a map of one id until migrate_hotkeys adds the
    // rest. An existing key keeps its place; a new one, such as a legacy key, is appended and read
    // like the others.
    for (auto it = patch.begin(); it != patch.end(); ++it) value[it.key()] = nlohmann::ordered_json(it.value());
  }
  return settings_from_value(value, error);
}

}  // namespace state
