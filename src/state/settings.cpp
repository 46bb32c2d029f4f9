/*
 * Supplies the default settings record and brings loaded shortcut maps up to date. The two
 * built-in tables drive both: they fill a new record, and they decide which actions a loaded map
 * may contain. migrate_hotkeys moves the legacy single fields into the map first and then
 * completes both maps.
 */
#include "state/settings.h"

#include "base/uuid.h"
#include "base/user_dirs.h"
#include "base/utf8.h"

namespace state {

namespace {

// Falls back to the temporary folder when the user folder is unknown, so there is always a path to
// offer.
std::filesystem::path product_folder(std::optional<std::filesystem::path> user_folder) {
  if (!user_folder) return base::temp_dir() / "Ombrel";
  return *user_folder / "Ombrel";
}

// Settings hold text, while a path may contain bytes that are not valid UTF-8; those are replaced,
// so such a text may no longer name the same folder.
std::string path_text(const std::filesystem::path& p) { return base::replace_invalid_utf8(p.string()); }

}  // namespace

Settings default_settings() {
  Settings s;
  s.save_dir = path_text(default_record_dir());
  s.file_name_template = "Ombrel {date} {time}";
  s.after_record = "toast";
  s.fps = 60;
  s.quality = "high";
  s.codec = "h264";
  s.format = "mp4";
  s.show_cursor = true;
  s.system_audio = true;
  s.microphone = false;
  s.mic_device = "";
  s.countdown = 3;
  s.remember_region = true;
  s.show_border = true;
  s.gif_fps = 15;
  s.gif_width = 960;
  s.gif_quality = "high";
  s.shot_dir = path_text(default_shot_dir());
  s.shot_format = "png";
  s.shot_auto_save = false;
  s.shot_magnifier = true;
  s.shot_window_snap = true;
  s.hotkeys = shortcut_map_from_table(default_hotkeys_table);
  s.shot_keys = shortcut_map_from_table(default_shot_keys_table);
  s.launch_at_login = false;
  s.show_dock_icon = false;
  s.menubar_timer = true;
  s.theme = "system";
  s.auto_check_update = true;
  s.auto_download_update = true;
  s.update_channel = "stable";
  s.skipped_version = "";
  // Generated anew on each call, so two default records differ in this field.
  s.device_id = base::new_uuid_v4();
  s.last_region = std::nullopt;
  s.onboarded = false;
  return s;
}

std::filesystem::path default_record_dir() { return product_folder(base::videos_dir()); }
std::filesystem::path default_shot_dir() { return product_folder(base::pictures_dir()); }

ShortcutMap shortcut_map_from_table(ShortcutTable table) {
  ShortcutMap map;
  for (const ShortcutEntry& entry : table) map[std::string(entry.action)] = std::string(entry.accelerator);
  return map;
}

// Makes the map's actions exactly those of the table: unknown ones are dropped, missing ones get
// their default. Existing values stay, even an empty text, which apply_shortcuts skips; a shortcut
// the user cleared is not brought back.
void fill_default_shortcuts(ShortcutMap& map, ShortcutTable table) {
  std::erase_if(map, [&](const auto& item) {
    for (const ShortcutEntry& entry : table) {
      if (entry.action == item.first) return false;
    }
    return true;
  });
  for (const ShortcutEntry& entry : table) map.try_emplace(std::string(entry.action), entry.accelerator);
}

void migrate_hotkeys(Settings& settings) {
  const std::pair<std::optional<std::string> Settings::*, const char*> legacy[] = {
      {&Settings::hotkey_shot, "shot"},
      {&Settings::hotkey_record, "record"},
      {&Settings::hotkey_fullscreen, "recordFullscreen"},
      {&Settings::hotkey_pause, "pause"},
  };
  for (const auto& [field, action] : legacy) {
    std::optional<std::string> value = std::move(settings.*field);
    (settings.*field).reset();
    // A legacy value wins over the map: with hotkey_shot set to "Ctrl+1", hotkeys["shot"] becomes
    // "Ctrl+1", and the fill below leaves it alone.
    if (value) settings.hotkeys[action] = std::move(*value);
  }
  fill_default_shortcuts(settings.hotkeys, default_hotkeys_table);
  fill_default_shortcuts(settings.shot_keys, default_shot_keys_table);
}

bool shortcut_maps_equal(const ShortcutMap& a, const ShortcutMap& b) { return a == b; }

}  // namespace state
