/*
 * Checks the settings defaults, the repair of shortcut maps, the move of the legacy hotkey fields
 * into the hotkeys map, and map comparison. The fixture points HOME at a temporary folder, so
 * folder defaults can be compared with paths below it; the map tests work on values alone and go
 * without it. Some expected shortcuts are literals and others are read from the default tables
 * that the tested functions also use, so a changed default can need edits to the literals and the
 * entry counts here.
 */
#include "state/settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "../base/temp_folder.h"

namespace {

using state::Settings;
using state::ShortcutMap;

class SettingsDefaults : public ::testing::Test {
 protected:
  // Declared before home_env, whose initializer takes this path. Members are destroyed in reverse
  // order, so the overrides end before the folder object does.
  TempFolder home;
  ScopedEnv home_env{"HOME", home.path().c_str()};
  // The user-dirs test writes below HOME/.config, so a value from the developer's own session must
  // not steer the lookup elsewhere.
  ScopedEnv config_env{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(SettingsDefaults, HoldTheBuiltInValues) {
  const Settings s = state::default_settings();
  EXPECT_EQ(s.save_dir, (home / "Videos/Ombrel").string());
  EXPECT_EQ(s.shot_dir, (home / "Pictures/Ombrel").string());
  EXPECT_EQ(s.file_name_template, "Ombrel {date} {time}");
  EXPECT_EQ(s.after_record, "toast");
  EXPECT_EQ(s.fps, 60u);
  EXPECT_EQ(s.countdown, 3u);
  EXPECT_EQ(s.gif_fps, 15u);
  EXPECT_EQ(s.gif_width, 960u);
  EXPECT_TRUE(s.show_cursor && s.system_audio && !s.microphone && s.remember_region && s.show_border);
  EXPECT_TRUE(!s.shot_auto_save && s.shot_magnifier && s.shot_window_snap);
  EXPECT_TRUE(!s.launch_at_login && !s.show_dock_icon && s.menubar_timer && s.auto_check_update &&
              s.auto_download_update && !s.onboarded);
  EXPECT_EQ(s.update_channel, "stable");
  // The id changes from call to call, which leaves its length as the thing to compare.
  EXPECT_EQ(s.device_id.size(), 36u);
  EXPECT_FALSE(s.last_region);
  // These are optionals, so the test is for presence: one that holds an empty text would still
  // count as set.
  EXPECT_FALSE(s.hotkey_shot || s.hotkey_record || s.hotkey_fullscreen || s.hotkey_pause);
  EXPECT_EQ(s.hotkeys.size(), 10u);
  EXPECT_EQ(s.shot_keys.size(), 16u);
  EXPECT_EQ(s.hotkeys.at("shot"), "Alt+Shift+A");
  // An action without a default shortcut still has its id in the map, with an empty text; at()
  // would throw if the id were absent.
  EXPECT_EQ(s.hotkeys.at("shotPin"), "");
  EXPECT_EQ(s.shot_keys.at("redo"), "CmdOrCtrl+Shift+Z");
}

TEST_F(SettingsDefaults, TwoCallsDifferOnlyInDeviceId) {
  Settings a = state::default_settings(), b = state::default_settings();
  EXPECT_NE(a.device_id, b.device_id);
  // Removes the one permitted difference, so the comparison below covers the other fields.
  b.device_id = a.device_id;
  EXPECT_EQ(a, b);
}

TEST_F(SettingsDefaults, HotkeysMapIsOrderedByActionId) {
  std::vector<std::string> order;
  for (const auto& [action, _] : state::shortcut_map_from_table(state::default_hotkeys_table)) order.push_back(action);
  // Plain string order, whatever order the table has: "record" comes before the longer names it
  // begins, and "shotDelay" before "shotOcr" because D sorts before O.
  const std::vector<std::string> expected = {"openMain", "pause",    "pinsToggle", "record",  "recordFullscreen",
                                             "recordWindow", "shot", "shotDelay",  "shotOcr", "shotPin"};
  EXPECT_EQ(order, expected);
}

TEST_F(SettingsDefaults, FoldersFollowXdgUserDirs) {
  // The $HOME inside the file is literal text that the lookup has to expand to the fixture's
  // folder.
  write_file(home / ".config/user-dirs.dirs",
             "XDG_VIDEOS_DIR=\"$HOME/视频\"\nXDG_PICTURES_DIR=\"$HOME/图片\"\n");
  EXPECT_EQ(state::default_record_dir(), home / "视频/Ombrel");
  EXPECT_EQ(state::default_shot_dir(), home / "图片/Ombrel");
}

TEST_F(SettingsDefaults, EmptyHomeUsesTheAccountsHome) {
  // Overrides the fixture's HOME until the end of this test. A variable that is set but empty must
  // lead to the account database, not to a relative path.
  ScopedEnv env("HOME", "");
  // The record is in storage owned by the C library, so it is not freed.
  const passwd* record = getpwuid(getuid());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(state::default_record_dir(), std::filesystem::path(record->pw_dir) / "Videos/Ombrel");
}

TEST(FillDefaultShortcuts, MakesTheIdsExactlyTheTables) {
  // Three cases at once: an empty text, a custom text and an unknown id. Dropping "bogus" leaves 2
  // entries, and 8 defaults bring the map to 10.
  ShortcutMap map = {{"shot", ""}, {"record", "Ctrl+R"}, {"bogus", "Alt+B"}};
  state::fill_default_shortcuts(map, state::default_hotkeys_table);
  EXPECT_EQ(map.size(), 10u);
  EXPECT_FALSE(map.count("bogus"));
  EXPECT_EQ(map.at("shot"), "");          // present entries keep their text, an empty one too
  EXPECT_EQ(map.at("record"), "Ctrl+R");
  EXPECT_EQ(map.at("pause"), "Alt+Shift+P");

  ShortcutMap keys = state::shortcut_map_from_table(state::default_shot_keys_table);
  keys.erase("number");
  keys["text"] = "Y";
  state::fill_default_shortcuts(keys, state::default_shot_keys_table);
  EXPECT_EQ(keys.at("number"), "N");
  EXPECT_EQ(keys.at("text"), "Y");
  EXPECT_EQ(keys.size(), 16u);
}

TEST(MigrateHotkeys, MovesEachLegacyKeyIntoHotkeys) {
  struct Case {
    // A pointer to member lets one loop body set and check a different legacy field in each round.
    std::optional<std::string> Settings::*field;
    const char* action;
  };
  const Case cases[] = {
      {&Settings::hotkey_shot, "shot"},
      {&Settings::hotkey_record, "record"},
      {&Settings::hotkey_fullscreen, "recordFullscreen"},
      {&Settings::hotkey_pause, "pause"},
  };
  for (const Case& c : cases) {
    Settings s;  // no hotkeys at all, as in an old file
    s.*c.field = "Ctrl+Alt+9";
    state::migrate_hotkeys(s);
    EXPECT_FALSE(s.*c.field) << c.action;
    // The map started empty, so migration also fills in defaults: one legacy value and nine from
    // the table.
    EXPECT_EQ(s.hotkeys.size(), 10u) << c.action;
    EXPECT_EQ(s.hotkeys.at(c.action), "Ctrl+Alt+9") << c.action;
    EXPECT_EQ(s.shot_keys, state::shortcut_map_from_table(state::default_shot_keys_table));
    for (const auto& entry : state::default_hotkeys_table) {
      if (entry.action != c.action) {
        EXPECT_EQ(s.hotkeys.at(std::string(entry.action)), entry.accelerator);
      }
    }
  }
}

TEST(MigrateHotkeys, LegacyValuesReplaceCurrentOnesAndEmptyMeansUnassigned) {
  Settings s;
  s.hotkeys = state::shortcut_map_from_table(state::default_hotkeys_table);
  s.hotkeys["shotPin"] = "Alt+Shift+X";
  // An engaged optional with an empty text is a choice: it replaces the default "Alt+Shift+A" with
  // no shortcut. The unset hotkey_record, by contrast, leaves "Alt+Shift+R" in place.
  s.hotkey_shot = "";
  s.hotkey_pause = "F9";
  state::migrate_hotkeys(s);
  EXPECT_EQ(s.hotkeys.at("shot"), "");
  EXPECT_EQ(s.hotkeys.at("pause"), "F9");
  EXPECT_EQ(s.hotkeys.at("shotPin"), "Alt+Shift+X");
  EXPECT_EQ(s.hotkeys.at("record"), "Alt+Shift+R");
  EXPECT_FALSE(s.hotkey_shot || s.hotkey_pause);
}

TEST(ShortcutMapsEqual, ComparesIdsAndTexts) {
  const ShortcutMap a = {{"a", "1"}, {"b", ""}};
  EXPECT_TRUE(state::shortcut_maps_equal(a, ShortcutMap{{"b", ""}, {"a", "1"}}));
  EXPECT_FALSE(state::shortcut_maps_equal(a, ShortcutMap{{"a", "1"}}));
  EXPECT_FALSE(state::shortcut_maps_equal(a, ShortcutMap{{"a", "1"}, {"b", "2"}}));
  // Same size and same texts, but "c" in place of "b": comparing sizes and texts alone would miss
  // it.
  EXPECT_FALSE(state::shortcut_maps_equal(a, ShortcutMap{{"a", "1"}, {"c", ""}}));
}

}  // namespace
