#pragma once
// The user's settings record, its defaults and the built-in shortcut tables.
//
// `Settings` is a plain value: copies share nothing. The one live record sits
// in AppState behind a read-write lock; this file holds no state of its own and
// its functions may be called from any thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace state {

// The remembered recording region, in display-local logical points.
struct SavedRegion {
  std::string monitor;  // `id` of the display's MonitorInfo
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const SavedRegion&) const = default;
};

// Action id → accelerator text, sorted by action id in byte order. An empty
// text means the action has no shortcut.
using ShortcutMap = std::map<std::string, std::string>;

struct ShortcutEntry {
  std::string_view action;
  std::string_view accelerator;
};
using ShortcutTable = std::span<const ShortcutEntry>;

// The built-in global shortcuts (`hotkeys`).
inline constexpr std::array<ShortcutEntry, 10> default_hotkeys_table{{
    {"shot", "Alt+Shift+A"},
    {"shotOcr", "Alt+Shift+O"},
    {"shotPin", ""},
    {"shotDelay", ""},
    {"pinsToggle", ""},
    {"record", "Alt+Shift+R"},
    {"recordFullscreen", "Alt+Shift+F"},
    {"recordWindow", ""},
    {"pause", "Alt+Shift+P"},
    {"openMain", ""},
}};

// The built-in keys of the screenshot editor (`shotKeys`).
inline constexpr std::array<ShortcutEntry, 16> default_shot_keys_table{{
    {"copy", "CmdOrCtrl+C"},
    {"save", "CmdOrCtrl+S"},
    {"pin", "CmdOrCtrl+T"},
    {"ocr", "CmdOrCtrl+E"},
    {"record", "CmdOrCtrl+R"},
    {"undo", "CmdOrCtrl+Z"},
    {"redo", "CmdOrCtrl+Shift+Z"},
    {"copyColor", "C"},
    {"rect", "R"},
    {"ellipse", "E"},
    {"arrow", "A"},
    {"pen", "P"},
    {"marker", "M"},
    {"mosaic", "X"},
    {"text", "T"},
    {"number", "N"},
}};

// The 35 persisted keys in the order of every JSON form (JSON key in the
// comment), then the four legacy shortcut keys, which readers accept and no
// writer writes.
struct Settings {
  std::string save_dir;                 // saveDir
  std::string file_name_template;       // fileNameTemplate
  std::string after_record;             // afterRecord
  std::uint32_t fps = 0;                // fps
  std::string quality;                  // quality
  std::string codec;                    // codec
  std::string format;                   // format
  bool show_cursor = false;             // showCursor
  bool system_audio = false;            // systemAudio
  bool microphone = false;              // microphone
  std::string mic_device;               // micDevice
  std::uint32_t countdown = 0;          // countdown
  bool remember_region = false;         // rememberRegion
  bool show_border = false;             // showBorder
  std::uint32_t gif_fps = 0;            // gifFps
  std::uint32_t gif_width = 0;          // gifWidth
  std::string gif_quality;              // gifQuality
  std::string shot_dir;                 // shotDir
  std::string shot_format;              // shotFormat
  bool shot_auto_save = false;          // shotAutoSave
  bool shot_magnifier = false;          // shotMagnifier
  bool shot_window_snap = false;        // shotWindowSnap
  ShortcutMap hotkeys;                  // hotkeys
  ShortcutMap shot_keys;                // shotKeys
  bool launch_at_login = false;         // launchAtLogin
  bool show_dock_icon = false;          // showDockIcon
  bool menubar_timer = false;           // menubarTimer
  std::string theme;                    // theme
  bool auto_check_update = false;       // autoCheckUpdate
  bool auto_download_update = false;    // autoDownloadUpdate
  std::string update_channel;           // updateChannel
  std::string skipped_version;          // skippedVersion
  std::string device_id;                // deviceId
  std::optional<SavedRegion> last_region;  // lastRegion (null when absent)
  bool onboarded = false;               // onboarded

  std::optional<std::string> hotkey_shot;        // hotkeyShot       → hotkeys.shot
  std::optional<std::string> hotkey_record;      // hotkeyRecord     → hotkeys.record
  std::optional<std::string> hotkey_fullscreen;  // hotkeyFullscreen → hotkeys.recordFullscreen
  std::optional<std::string> hotkey_pause;       // hotkeyPause      → hotkeys.pause

  bool operator==(const Settings&) const = default;
};

// A deep copy; the caller holds the record's read lock while copying.
inline Settings clone_settings(const Settings& settings) { return settings; }

// The defaults: a new deviceId on every call, the two default folders as text
// (broken UTF-8 replaced), both shortcut maps from the built-in tables.
Settings default_settings();

// The XDG Videos / Pictures folder joined with "Ombrel"; without a home
// folder, the temporary folder joined with "Ombrel". Creates nothing.
std::filesystem::path default_record_dir();
std::filesystem::path default_shot_dir();

ShortcutMap shortcut_map_from_table(ShortcutTable table);

// Makes the map's action ids exactly the table's: unknown ids are dropped,
// missing ones added with the table's accelerator, present ones kept as they are.
void fill_default_shortcuts(ShortcutMap& map, ShortcutTable table);

// Moves each legacy key (that has a value) into `hotkeys` and clears it, then
// fills both maps from the built-in tables.
void migrate_hotkeys(Settings& settings);

bool shortcut_maps_equal(const ShortcutMap& a, const ShortcutMap& b);

}  // namespace state
