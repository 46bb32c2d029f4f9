/*
 * Pins down the JSON form of the settings record in both directions. Two fixed records are paired
 * with literal texts, and the writer must reproduce those texts byte for byte, indented for the
 * file and compact otherwise; reading them back must give equal records. The reader is then tried
 * on partial, unusual and faulty texts, where it either fills gaps with defaults or refuses the
 * whole text with an error. The last tests apply a patch to an existing record, which follows the
 * same type rules but starts from the current values instead of the defaults.
 */
#include "state/settings_json.h"

#include <gtest/gtest.h>

#include "../base/temp_folder.h"
#include "base/json_util.h"

namespace {

using nlohmann::json;
using state::Settings;

// Default folders are derived from the environment, so HOME points to a temporary folder. home
// must stay declared before home_env, which reads its path.
class SettingsJson : public ::testing::Test {
 protected:
  TempFolder home;
  ScopedEnv home_env{"HOME", home.path().c_str()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", nullptr};
};

// Overwrites the three defaults that differ between runs or machines, the generated id and the two
// folders, so that the result can be compared with a literal text.
Settings fixed_defaults() {
  Settings s = state::default_settings();
  s.device_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  s.save_dir = "/home/u/Videos/Ombrel";
  s.shot_dir = "/home/u/Pictures/Ombrel";
  return s;
}

// The comparison is exact, so this text also fixes the two-space indent, the order of the keys and
// the absence of a final newline. Top-level keys keep an order of their own, while the entries of
// hotkeys and shotKeys are sorted by name. A shortcut without a key is written as an empty string
// and not left out.
const char* const defaults_file = R"({
  "saveDir": "/home/u/Videos/Ombrel",
  "fileNameTemplate": "Ombrel {date} {time}",
  "afterRecord": "toast",
  "fps": 60,
  "quality": "high",
  "codec": "h264",
  "format": "mp4",
  "showCursor": true,
  "systemAudio": true,
  "microphone": false,
  "micDevice": "",
  "countdown": 3,
  "rememberRegion": true,
  "showBorder": true,
  "gifFps": 15,
  "gifWidth": 960,
  "gifQuality": "high",
  "shotDir": "/home/u/Pictures/Ombrel",
  "shotFormat": "png",
  "shotAutoSave": false,
  "shotMagnifier": true,
  "shotWindowSnap": true,
  "hotkeys": {
    "openMain": "",
    "pause": "Alt+Shift+P",
    "pinsToggle": "",
    "record": "Alt+Shift+R",
    "recordFullscreen": "Alt+Shift+F",
    "recordWindow": "",
    "shot": "Alt+Shift+A",
    "shotDelay": "",
    "shotOcr": "Alt+Shift+O",
    "shotPin": ""
  },
  "shotKeys": {
    "arrow": "A",
    "copy": "CmdOrCtrl+C",
    "copyColor": "C",
    "ellipse": "E",
    "marker": "M",
    "mosaic": "X",
    "number": "N",
    "ocr": "CmdOrCtrl+E",
    "pen": "P",
    "pin": "CmdOrCtrl+T",
    "record": "CmdOrCtrl+R",
    "rect": "R",
    "redo": "CmdOrCtrl+Shift+Z",
    "save": "CmdOrCtrl+S",
    "text": "T",
    "undo": "CmdOrCtrl+Z"
  },
  "launchAtLogin": false,
  "showDockIcon": false,
  "menubarTimer": true,
  "theme": "system",
  "autoCheckUpdate": true,
  "autoDownloadUpdate": true,
  "updateChannel": "stable",
  "skippedVersion": "",
  "deviceId": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "lastRegion": null,
  "onboarded": false
})";

// Every key away from its default.
Settings every_key_set() {
  // Several values are picked to strain the writer: the template holds a quote, a backslash, a
  // line break and non-ASCII text; fps is the largest 32-bit value; hotkeys lists shot before
  // record although the file has them sorted; shot_keys is empty; and the region mixes whole and
  // fractional numbers. A new setting needs a non-default value here and a line in the texts that
  // mirror this record.
  Settings s;
  s.save_dir = "/home/u/录屏";
  s.file_name_template = "录屏 \"{date}\"\\{time}\n";
  s.after_record = "editor";
  s.fps = 4294967295u;
  s.quality = "ultra";
  s.codec = "hevc";
  s.format = "gif";
  s.show_cursor = false;
  s.system_audio = false;
  s.microphone = true;
  s.mic_device = "ci_mic";
  s.countdown = 0;
  s.remember_region = false;
  s.show_border = false;
  s.gif_fps = 24;
  s.gif_width = 1280;
  s.gif_quality = "low";
  s.shot_dir = "/shots";
  s.shot_format = "jpg";
  s.shot_auto_save = true;
  s.shot_magnifier = false;
  s.shot_window_snap = false;
  s.hotkeys = {{"shot", ""}, {"record", "Ctrl+Alt+R"}};
  s.shot_keys = {};
  s.launch_at_login = true;
  s.show_dock_icon = true;
  s.menubar_timer = false;
  s.theme = "dark";
  s.auto_check_update = false;
  s.auto_download_update = false;
  s.update_channel = "beta";
  s.skipped_version = "1.2.3";
  s.device_id = "d";
  s.last_region = state::SavedRegion{"HDMI-1@1920,0", 100, 20.5, 1280, 0.1};
  s.onboarded = true;
  return s;
}

const char* const every_key_file = R"({
  "saveDir": "/home/u/录屏",
  "fileNameTemplate": "录屏 \"{date}\"\\{time}\n",
  "afterRecord": "editor",
  "fps": 4294967295,
  "quality": "ultra",
  "codec": "hevc",
  "format": "gif",
  "showCursor": false,
  "systemAudio": false,
  "microphone": true,
  "micDevice": "ci_mic",
  "countdown": 0,
  "rememberRegion": false,
  "showBorder": false,
  "gifFps": 24,
  "gifWidth": 1280,
  "gifQuality": "low",
  "shotDir": "/shots",
  "shotFormat": "jpg",
  "shotAutoSave": true,
  "shotMagnifier": false,
  "shotWindowSnap": false,
  "hotkeys": {
    "record": "Ctrl+Alt+R",
    "shot": ""
  },
  "shotKeys": {},
  "launchAtLogin": true,
  "showDockIcon": true,
  "menubarTimer": false,
  "theme": "dark",
  "autoCheckUpdate": false,
  "autoDownloadUpdate": false,
  "updateChannel": "beta",
  "skippedVersion": "1.2.3",
  "deviceId": "d",
  "lastRegion": {
    "monitor": "HDMI-1@1920,0",
    "x": 100.0,
    "y": 20.5,
    "width": 1280.0,
    "height": 0.1
  },
  "onboarded": true
})";

TEST_F(SettingsJson, FileFormOfTheDefaultsIsExact) {
  EXPECT_EQ(state::settings_to_file_text(fixed_defaults()), defaults_file);
}

TEST_F(SettingsJson, FileFormWithEveryKeySetIsExactAndOmitsLegacyKeys) {
  Settings s = every_key_set();
  // One legacy key gets a value and the other an empty string; both must be left out, since the
  // expected text is the same as for the record without them.
  s.hotkey_shot = "Alt+S";
  s.hotkey_pause = "";
  EXPECT_EQ(state::settings_to_file_text(s), every_key_file);
}

TEST_F(SettingsJson, CompactFormHasNoWhiteSpace) {
  // The adjacent literals join into one string. Spaces inside values, as in the template, are
  // kept; only the white space between tokens goes.
  EXPECT_EQ(state::settings_to_json(every_key_set()),
            R"({"saveDir":"/home/u/录屏","fileNameTemplate":"录屏 \"{date}\"\\{time}\n","afterRecord":"editor",)"
            R"("fps":4294967295,"quality":"ultra","codec":"hevc","format":"gif","showCursor":false,)"
            R"("systemAudio":false,"microphone":true,"micDevice":"ci_mic","countdown":0,"rememberRegion":false,)"
            R"("showBorder":false,"gifFps":24,"gifWidth":1280,"gifQuality":"low","shotDir":"/shots",)"
            R"("shotFormat":"jpg","shotAutoSave":true,"shotMagnifier":false,"shotWindowSnap":false,)"
            R"("hotkeys":{"record":"Ctrl+Alt+R","shot":""},"shotKeys":{},"launchAtLogin":true,"showDockIcon":true,)"
            R"("menubarTimer":false,"theme":"dark","autoCheckUpdate":false,"autoDownloadUpdate":false,)"
            R"("updateChannel":"beta","skippedVersion":"1.2.3","deviceId":"d",)"
            R"("lastRegion":{"monitor":"HDMI-1@1920,0","x":100.0,"y":20.5,"width":1280.0,"height":0.1},)"
            R"("onboarded":true})");
  const std::string compact = state::settings_to_json(fixed_defaults());
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // With lastRegion unset the key is still written, as null, so a reader finds the same set of
  // keys either way.
  EXPECT_NE(compact.find(R"("lastRegion":null,"onboarded":false})"), std::string::npos);
}

TEST_F(SettingsJson, FileFormsReadBackToTheSameRecord) {
  // Covers both an unset and a set region, and both layouts. The value 0.1 has no exact binary
  // form, so equality also shows that numbers are written with enough digits to be restored.
  for (const Settings& s : {fixed_defaults(), every_key_set()}) {
    std::string error;
    const auto back = state::settings_from_json(state::settings_to_file_text(s), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, s);
    EXPECT_EQ(state::settings_from_json(state::settings_to_json(s)), s);
  }
}

TEST_F(SettingsJson, MissingKeysTakeDefaultsAndUnknownKeysAreSkipped) {
  // Key names are case-sensitive: were Fps taken for fps, its string value would make the whole
  // text fail. An unknown key may hold anything, including nested lists and nulls, without being
  // checked further.
  const auto s = state::settings_from_json(R"({"fps": 30, "unknown": {"deep": [1, 2, {"x": null}]}, "Fps": "x"})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fps, 30u);
  Settings expected = state::default_settings();
  expected.fps = 30;
  expected.device_id = s->device_id;
  EXPECT_EQ(*s, expected);
  EXPECT_EQ(s->device_id.size(), 36u);

  const auto empty = state::settings_from_json(" {}\n\n");
  ASSERT_TRUE(empty);
  // A missing id is filled with a new one on each read, so two texts without an id never share
  // one. A caller that wants it to last has to save the record.
  EXPECT_NE(empty->device_id, s->device_id);
}

// Repeated names are treated by where they stand: within hotkeys the later value wins and unknown
// names may repeat, but a repeated setting or region member is refused, as the list of bad texts
// below shows.
TEST_F(SettingsJson, ReaderSpecialCases) {
  // null means absent for lastRegion and the legacy keys.
  auto s = state::settings_from_json(R"({"lastRegion": null, "hotkeyShot": null, "hotkeyPause": "F8"})");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->last_region);
  EXPECT_FALSE(s->hotkey_shot);
  EXPECT_EQ(s->hotkey_pause, "F8");

  // A key repeated inside hotkeys: the later value wins.
  s = state::settings_from_json(R"({"hotkeys": {"shot": "A", "shot": "B"}})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->hotkeys, (state::ShortcutMap{{"shot", "B"}}));

  // lastRegion: members in any order, integers allowed, other members skipped.
  s = state::settings_from_json(
      R"({"lastRegion": {"height": 720, "extra": [1], "width": 1280.5, "y": -4, "x": 10, "monitor": "DP-1@0,0"}})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->last_region, (state::SavedRegion{"DP-1@0,0", 10, -4, 1280.5, 720}));
  // The region was read from the integer 10 but is kept as floating point, so it is written as
  // 10.0.
  EXPECT_NE(state::settings_to_file_text(*s).find(R"("x": 10.0,)"), std::string::npos);

  // A name that is no field may repeat: it is skipped like any unknown name.
  s = state::settings_from_json(R"({"fps": 24, "futureKey": 1, "futureKey": [2]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fps, 24u);

  // The largest u32.
  s = state::settings_from_json(R"({"gifWidth": 4294967295})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->gif_width, 4294967295u);
}

TEST_F(SettingsJson, BadTextsAreRefused) {
  // An integer setting takes only integer notation: 60.0 and 6e1 both equal 60 and are still
  // refused, and 4294967296 is one more than 32 bits can hold. A repeated setting fails even when
  // both values agree. A byte order mark, text after the closing brace and invalid UTF-8 are
  // errors as well, and null is accepted only where a setting may be absent.
  const char* const texts[] = {
      R"({"fps": 60,})",
      R"({"fps": 60} {"fps": 30})",
      R"({"fps": 60} x)",
      R"({"fps": 60.0})",
      R"({"fps": 6e1})",
      R"({"fps": -1})",
      R"({"fps": 4294967296})",
      R"({"fps": "60"})",
      R"({"fps": 60, "fps": 60})",
      R"({"hotkeyShot": "A", "hotkeyShot": "B"})",
      "\xEF\xBB\xBF{}",
      R"({"fps": 60, "theme": "dark)",
      "{\"theme\": \"da\xffrk\"}",
      R"({"fileNameTemplate": null})",
      R"({"saveDir": null})",
      R"({"showCursor": 1})",
      R"({"hotkeys": {"shot": 1}})",
      R"({"hotkeys": null})",
      R"({"lastRegion": {"monitor": "m", "x": 0, "y": 0, "width": 10}})",
      R"({"lastRegion": {"monitor": "m", "x": 0, "x": 1, "y": 0, "width": 10, "height": 5}})",
      R"({"lastRegion": {"monitor": 7, "x": 0, "y": 0, "width": 10, "height": 5}})",
      R"({"lastRegion": {"monitor": "m", "x": "0", "y": 0, "width": 10, "height": 5}})",
      R"({"hotkeyShot": 5})",
      "null",
      "[]",
      "",
  };
  for (const char* text : texts) {
    std::string error;
    EXPECT_FALSE(state::settings_from_json(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST_F(SettingsJson, ErrorTextsNameTheExpectedThing) {
  struct Case {
    json value;
    std::vector<std::string> words;
  };
  // These cases start from parsed values, so they reach the type checks without any text parsing.
  // The JSON library turns a braced list of pairs that start with a string into an object; an
  // empty array has to be spelled json::array(). The words are the parts a message must contain:
  // the key, the expected type and, for some numbers, the rejected value.
  const Case cases[] = {
      {json::array(), {"struct Settings"}},
      {{{"lastRegion", json::array()}}, {"lastRegion", "struct SavedRegion"}},
      {{{"hotkeys", "x"}}, {"hotkeys", "a map"}},
      {{{"fps", 60.0}}, {"fps", "u32", "60.0"}},
      {{{"fps", -1}}, {"fps", "u32", "-1"}},
      {{{"countdown", 4294967296LL}}, {"countdown", "u32"}},
      {{{"lastRegion", {{"monitor", "m"}, {"x", 0}, {"y", 0}, {"width", 1}}}}, {"height"}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(state::settings_from_value(c.value, &error));
    for (const auto& word : c.words) EXPECT_NE(error.find(word), std::string::npos) << error;
  }
}

TEST_F(SettingsJson, PatchThatIsNotAnObjectChangesNothing) {
  const Settings current = every_key_set();
  // Such a patch counts as a success that changes nothing, not as an error, so callers cannot use
  // the result to detect a malformed patch.
  for (const json& patch : {json(nullptr), json::array({1}), json("fps"), json(30), json(true)}) {
    std::string error;
    const auto patched = state::apply_settings_patch(current, patch, &error);
    ASSERT_TRUE(patched) << patch.dump() << ": " << error;
    EXPECT_EQ(*patched, current) << patch.dump();
  }
}

TEST_F(SettingsJson, PatchReplacesWholeValues) {
  const Settings current = fixed_defaults();
  // The patch replaces each named value outright. The defaults hold ten hotkeys, but the result
  // has only shot, because maps are neither merged nor refilled. hotkeyPause stays in its legacy
  // field here, whereas loading a file folds such keys into hotkeys.
  const json patch = {{"fps", 30},
                      {"hotkeys", {{"shot", "Ctrl+1"}}},
                      {"lastRegion", {{"monitor", "m"}, {"x", 1}, {"y", 2}, {"width", 3}, {"height", 4.5}}},
                      {"hotkeyPause", "F7"},
                      {"noSuchKey", {1, 2}}};
  std::string error;
  const auto patched = state::apply_settings_patch(current, patch, &error);
  ASSERT_TRUE(patched) << error;
  Settings expected = current;
  expected.fps = 30;
  expected.hotkeys = {{"shot", "Ctrl+1"}};
  expected.last_region = state::SavedRegion{"m", 1, 2, 3, 4.5};
  expected.hotkey_pause = "F7";
  EXPECT_EQ(*patched, expected);
  // Unknown keys are accepted and then lost, so they cannot reach the file through a patch.
  EXPECT_EQ(state::settings_to_json(*patched).find("noSuchKey"), std::string::npos);
}

TEST_F(SettingsJson, PatchWithAWrongTypeFails) {
  const Settings current = fixed_defaults();
  // A patch relaxes only which settings may be missing. A value it does name must be complete and
  // of the right type: theme cannot be null, and a region without its height is refused even
  // though the current record could have supplied other values.
  for (const json& patch : {json{{"fps", "60"}}, json{{"theme", nullptr}},
                            json{{"lastRegion", {{"monitor", "m"}, {"x", 1}, {"y", 2}, {"width", 3}}}}}) {
    std::string error;
    EXPECT_FALSE(state::apply_settings_patch(current, patch, &error)) << patch.dump();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("line"), std::string::npos) << error;  // the reader's text, no position
  }
}

}  // namespace
