/*
 * Checks how the settings record travels to and from disk. Loading gives a usable record in every
 * case tried here: a missing file yields defaults, an unusable one is moved to a .bad name beside
 * it and logged, and a readable one has its id, folders and shortcuts repaired. Loading does not
 * write the result back; that takes a separate save. Saves must leave no .tmp file behind, and the
 * last two tests run many of them at once against one path. Each test has its own temporary
 * folders and its own log, from which warnings are counted.
 */
#include "state/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "base/log.h"
#include "state/settings_json.h"

namespace {

using state::Settings;

// Member order matters: home_env takes its value from home, and path is built from dir, so both
// folders must be declared first. The config folder inside dir is not created here, which lets
// tests start without a file.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { base::log::open_file(dir / "logs"); }
  // Reads the whole log again on each call and counts from its beginning, so a test that loads
  // several times compares the number before and after instead of expecting an absolute one.
  std::size_t warn_lines() const {
    std::istringstream in(read_file(dir / "logs" / "qelvar.log"));
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("[qelvar_lib::state][WARN]") != std::string::npos;
    return n;
  }

  TempFolder dir;
  TempFolder home;
  ScopedEnv home_env{"HOME", home.path().c_str()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", nullptr};
  std::filesystem::path path = dir / "config" / "settings.json";
};

TEST_F(SettingsFile, SaveWritesTheFileFormAndCreatesTheFolders) {
  const std::filesystem::path deep = dir / "a" / "b" / "settings.json";
  Settings s = state::default_settings();
  s.file_name_template = "录屏";
  std::string error;
  ASSERT_TRUE(state::save_settings(s, deep, &error)) << error;
  EXPECT_EQ(read_file(deep), state::settings_to_file_text(s));
  EXPECT_FALSE(std::filesystem::exists(dir / "a" / "b" / "settings.json.tmp"));

  // Saving again replaces the file whole.
  s.fps = 30;
  ASSERT_TRUE(state::save_settings(s, deep, &error)) << error;
  // The reader returns an optional; an empty one never equals a Settings, so a parse failure fails
  // this line too.
  EXPECT_EQ(state::settings_from_json(read_file(deep)), s);
}

TEST_F(SettingsFile, SaveReportsAFolderThatCannotBeMade) {
  // A plain file in the place of the parent folder makes the creation fail whatever rights the
  // test runs with, which a folder without write permission would not do for root.
  write_file(dir / "plain-file", "x");
  std::string error;
  EXPECT_FALSE(state::save_settings(state::default_settings(), dir / "plain-file" / "settings.json", &error));
  EXPECT_NE(error.find("plain-file"), std::string::npos) << error;
}

TEST_F(SettingsFile, TempAndBadPathsSitBesideTheTarget) {
  EXPECT_EQ(state::settings_temp_path("/c/settings.json"), "/c/settings.json.tmp");
  EXPECT_EQ(state::settings_bad_path("/c/settings.json"), "/c/settings.json.bad");
}

TEST_F(SettingsFile, MissingFileGivesCompleteDefaults) {
  const Settings s = state::load_settings_file(path);
  Settings expected = state::default_settings();
  // The id is generated afresh on each load, so it is copied over to let the rest be compared as a
  // whole.
  expected.device_id = s.device_id;
  EXPECT_EQ(s, expected);
  EXPECT_EQ(s.device_id.size(), 36u);
  EXPECT_EQ(s.save_dir, (home / "Videos/Ombrel").string());
  EXPECT_FALSE(std::filesystem::exists(state::settings_bad_path(path)));
  EXPECT_EQ(warn_lines(), 0u);
}

TEST_F(SettingsFile, UnusableFileGivesDefaultsAndIsKeptAsBad) {
  // One bad value costs the whole record: several rows hold a valid theme of dark, and it must not
  // survive beside the faulty fps, region or null. The rows cover broken syntax, wrong number
  // forms, repeated keys, a byte that is not UTF-8 and null where a value is required.
  const std::string texts[] = {
      R"({"fps": 30,})",
      R"({"fps": 30} {"fps": 60})",
      R"({"fps": 60.0, "theme": "dark"})",
      R"({"fps": -1, "theme": "dark"})",
      R"({"theme": "dark", "theme": "light"})",
      R"({"theme": "dark", "fps": 3)",
      "{\"theme\": \"dark\", \"saveDir\": \"/x\xff\"}",
      "null",
      R"({"theme": null})",
      R"({"saveDir": null, "theme": "dark"})",
      R"({"theme": "dark", "lastRegion": {"monitor": "m", "x": 1, "y": 2, "width": 3}})",
      "",
  };
  for (const std::string& text : texts) {
    write_file(path, text);
    std::filesystem::remove(state::settings_bad_path(path));
    const std::size_t warned = warn_lines();

    const Settings s = state::load_settings_file(path);
    Settings expected = state::default_settings();
    expected.device_id = s.device_id;
    EXPECT_EQ(s, expected) << text;
    EXPECT_EQ(read_file(state::settings_bad_path(path)), text);
    // The file is moved, not copied, so nothing remains under the original name until the next
    // save.
    EXPECT_FALSE(std::filesystem::exists(path)) << text;
    EXPECT_EQ(warn_lines(), warned + 1) << text;
  }
}

TEST_F(SettingsFile, UnreadableEntryIsMovedAsideToo) {
  // The move also frees the name; with the folder still in place, the save at the end could not
  // put a file there.
  std::filesystem::create_directories(path);  // a folder where the file should be
  const Settings s = state::load_settings_file(path);
  EXPECT_EQ(s.theme, "system");
  EXPECT_TRUE(std::filesystem::is_directory(state::settings_bad_path(path)));
  EXPECT_TRUE(state::save_settings(s, path));
}

TEST_F(SettingsFile, LoadRepairsIdFoldersAndShortcuts) {
  write_file(path, R"({"deviceId": "", "saveDir": "   ", "shotDir": "\u3000", "hotkeyRecord": "Ctrl+9",
                      "shotKeys": {"copy": "X", "bogus": "Y"}, "unknownKey": 1})");
  Settings s = state::load_settings_file(path);
  EXPECT_EQ(s.device_id.size(), 36u);
  EXPECT_EQ(s.save_dir, state::default_record_dir().string());
  EXPECT_EQ(s.shot_dir, state::default_shot_dir().string());
  EXPECT_FALSE(s.hotkey_record);
  EXPECT_EQ(s.hotkeys.size(), 10u);
  EXPECT_EQ(s.hotkeys.at("record"), "Ctrl+9");
  EXPECT_EQ(s.shot_keys.size(), 16u);
  EXPECT_EQ(s.shot_keys.at("copy"), "X");
  EXPECT_FALSE(s.shot_keys.count("bogus"));

  // Start-up saves the record back: the unknown and legacy keys are gone.
  ASSERT_TRUE(state::save_settings(s, path));
  const std::string text = read_file(path);
  EXPECT_EQ(text.find("unknownKey"), std::string::npos);
  EXPECT_EQ(text.find("hotkeyRecord"), std::string::npos);
}

TEST_F(SettingsFile, LoadKeepsWhatIsMerelyUnusual) {
  // No range or list of allowed values is applied on loading: an fps of 0 and an unknown quality
  // pass, and whoever uses them has to cope.
  write_file(path, R"({"deviceId": " ", "saveDir": "/no/such/folder", "fps": 0, "quality": "insane"})");
  const Settings s = state::load_settings_file(path);
  EXPECT_EQ(s.device_id, " ");
  EXPECT_EQ(s.save_dir, "/no/such/folder");
  EXPECT_EQ(s.fps, 0u);
  EXPECT_EQ(s.quality, "insane");
  EXPECT_FALSE(std::filesystem::exists(state::settings_bad_path(path)));
}

TEST_F(SettingsFile, ConcurrentSnapshotSavesLeaveTheNewestRecord) {
  Settings live = state::default_settings();
  std::shared_mutex live_lock;
  constexpr int savers = 50;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element without a lock and the
  // addresses stay valid.
  std::vector<std::string> errors(savers);
  for (int i = 0; i < savers; ++i) {
    threads.emplace_back([&, i] {
      {
        std::unique_lock write(live_lock);
        live.skipped_version = "v" + std::to_string(i);
        live.fps = static_cast<std::uint32_t>(i);
      }
      // The record is passed as a callback so that it can be read when the save's turn comes. With
      // a copy taken earlier, one thread could copy v3, another store and save v7, and the first
      // then write v3 over it, leaving the file behind the live record.
      state::save_settings_snapshot(
          [&] {
            std::shared_lock read(live_lock);
            return live;
          },
          path, &errors[i]);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(read_file(path), state::settings_to_file_text(live));
  EXPECT_FALSE(std::filesystem::exists(state::settings_temp_path(path)));
}

TEST_F(SettingsFile, ConcurrentPlainSavesNeverInterleave) {
  constexpr int savers = 50;
  // These saves have no newest record, so any one of the 50 texts may win, but it must be there
  // whole. The lengths differ by up to 49 * 40 = 1960 characters, so a short text written over a
  // longer one would leave a tail and match none of them.
  std::vector<Settings> records(savers, state::default_settings());
  std::vector<std::string> texts;
  for (int i = 0; i < savers; ++i) {
    records[i].skipped_version = std::string(static_cast<std::size_t>(i) * 40, 'x');  // different lengths
    texts.push_back(state::settings_to_file_text(records[i]));
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < savers; ++i) threads.emplace_back([&, i] { EXPECT_TRUE(state::save_settings(records[i], path)); });
  for (auto& t : threads) t.join();
  EXPECT_NE(std::find(texts.begin(), texts.end(), read_file(path)), texts.end());
  EXPECT_FALSE(std::filesystem::exists(state::settings_temp_path(path)));
}

}  // namespace
