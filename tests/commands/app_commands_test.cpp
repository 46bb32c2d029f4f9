// The application commands built in the core: app_info, log_message and the
// settings commands with the effects they ask of other modules.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "base/build_info.h"
#include "command_test_support.h"
#include "commands/app_info.h"
#include "base/json_util.h"
#include "base/log.h"
#include "shell/headless_shell.h"
#include "state/settings_json.h"
#include "ui/dock_policy.h"
#include "updater/builtin_update_config.h"

namespace {

using shell::IpcAnswer;
using test_support::CommandTest;
using test_support::rejection_of;

// A missing answer and a rejection both become JSON null, so callers check is_object() before they
// look at keys. The ordered type keeps the keys as the body lists them. A json answer must hold
// valid JSON, because the parse result is dereferenced unchecked.
nlohmann::ordered_json answer_value(const std::optional<IpcAnswer>& answer) {
  if (!answer || answer->kind != IpcAnswer::Kind::json) return nullptr;
  return *base::parse_ordered_json_strict(answer->body);
}

// A missing file reads as an empty string, which saved() below relies on.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- app_info ----------------------------------------------------------------

TEST_F(CommandTest, AppInfoAnswersTheSixTextsInOrder) {
  const auto info = answer_value(call("app_info").answer);
  ASSERT_TRUE(info.is_object());
  std::vector<std::string> keys;
  // The keys are collected in the order of the answer, so the comparison below also fails when the
  // same six come in another order.
  for (const auto& [key, value] : info.items()) {
    keys.push_back(key);
    EXPECT_TRUE(value.is_string()) << key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "platform", "arch", "website", "feedback", "dataDir"}));
  EXPECT_EQ(info["version"], QELVAR_VERSION);
  EXPECT_EQ(info["platform"], "linux");
  struct utsname machine {};
  ASSERT_EQ(::uname(&machine), 0);
  // The expected value is the machine name the running kernel reports, such as x86_64, so the test
  // holds on any architecture.
  EXPECT_EQ(info["arch"], machine.machine);
  EXPECT_EQ(info["website"], updater::update_config_value("website"));
  EXPECT_EQ(info["feedback"], updater::update_config_value("feedback"));
  EXPECT_EQ(info["dataDir"], (dir_.path() / "data").string());
}

TEST(UpdateConfigValue, AnswersOnlyTopLevelTexts) {
  EXPECT_FALSE(updater::update_config_value("website").empty());
  // Compared with the website value, not a literal: the site may change as long as the feedback
  // text stays that value plus "/#faq".
  EXPECT_EQ(updater::update_config_value("feedback"), updater::update_config_value("website") + "/#faq");
  EXPECT_EQ(updater::update_config_value("endpoints"), "");  // not a text
  EXPECT_EQ(updater::update_config_value("missing"), "");
}

TEST(AppInfo, ReplacesBrokenUtf8InTheDataFolder) {
  // A Linux path may hold any bytes but zero and the slash as a separator, so a folder name need
  // not be UTF-8, while the answer has to be.
  state::AppState broken("/tmp/none/settings.json", "/tmp/daten-\xff/x", state::default_settings(), {});
  EXPECT_EQ(commands::build_app_info(broken).data_dir, "/tmp/daten-\xEF\xBF\xBD/x");
}

// ---- log_message -------------------------------------------------------------

class LogMessageTest : public CommandTest {
 protected:
  // dir_ belongs to the base class and so exists by now; opening here sends the test's lines to
  // its own folder.
  LogMessageTest() { base::log::open_file(dir_.path() / "logs"); }
  std::string log_text() { return read_file(dir_.path() / "logs" / "qelvar.log"); }
};

TEST_F(LogMessageTest, WritesOneLineUnderTheCommandsTargetAtTheMappedLevel) {
  // Names match exactly: "ERROR" in capitals and "warn " with a trailing space fall back to INFO,
  // just like "debug" and the empty level.
  const std::vector<std::pair<std::string, std::string>> levels = {
      {"error", "ERROR"}, {"warn", "WARN"}, {"info", "INFO"}, {"debug", "INFO"},
      {"ERROR", "INFO"},  {"", "INFO"},     {"warn ", "INFO"},
  };
  for (const auto& [level, shown] : levels) {
    // The file keeps growing through the loop, so the level in the text, with the newline searched
    // for after it, ties each check to its own line. For "warn" that line ends in "[WARN] [editor]
    // Editor: boom warn".
    const std::string message = "Editor: boom " + level;
    const auto out = call("log_message", nlohmann::json{{"level", level}, {"message", message}}.dump(), "editor");
    ASSERT_TRUE(out.answer);
    EXPECT_EQ(out.answer->kind, IpcAnswer::Kind::json);
    EXPECT_EQ(out.answer->body, "null");
    EXPECT_NE(log_text().find("[qelvar_lib::commands][" + shown + "] [editor] " + message + "\n"), std::string::npos)
        << level;
  }
}

TEST_F(LogMessageTest, KeepsAPagesTextOnItsOneLine) {
  // The text holds two \n and one \r. Each must reach the file as a backslash and a letter, so
  // that the forged stamp stays in the middle of a line.
  const std::string forged = "ok\n[2025-01-01][00:00:00][qelvar_lib][ERROR] forged\r\nend";
  call("log_message", nlohmann::json{{"level", "warn"}, {"message", forged}}.dump(), "main");
  const std::string text = log_text();
  EXPECT_NE(text.find("[main] ok\\n[2025-01-01][00:00:00][qelvar_lib][ERROR] forged\\r\\nend\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("\n[2025-01-01]"), std::string::npos);
  // The single newline is the one the logger puts at the end of the line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

// ---- settings ----------------------------------------------------------------

// Records which hooks the settings commands call, in order, and what reaches
// the windows of a headless desktop.
class SettingsCommandTest : public CommandTest {
 protected:
  SettingsCommandTest() {
    // Replaces the handle that CommandTest installed with one that also knows the headless
    // desktop, over the same state_.
    app_ = std::make_shared<state::App>(state_, &desktop_);
    state::install_app(app_);
    shell::WindowOptions main;
    main.label = "main";
    main.url = "index.html?view=main";
    main.visible = false;
    EXPECT_TRUE(desktop_.windows().create(main));
    // dock_visible() is asked without an app, so its value is not tied to this fixture's handle;
    // starting from false lets a test see the policy being applied.
    ui::set_dock_visible(*app_, false);
    app_->bind_hooks([this](state::AppHooks& h) {
      h.apply_shortcuts = [this] {
        note("apply_shortcuts");
        // A test fills shortcut_failures beforehand to choose what the command reports as
        // failedShortcuts.
        return shortcut_failures;
      };
      h.end_shortcut_suspension = [this] { note("end_suspension"); };
      h.set_login_item = [this](bool on) { note(on ? "login_on" : "login_off"); };
      h.spawn_settings_update_check = [this] { note("update_check"); };
      h.refresh_tray = [this] { note("tray"); };
      h.refresh_asset_scope = [this] { note("assets"); };
    });
  }

  // app_ lives in the base class and outlives desktop_, whose address it was given. The desktop is
  // therefore ended here, while desktop_ and the members the hooks use still exist.
  ~SettingsCommandTest() override {
    state::install_app(nullptr);
    app_->end_desktop();
  }

  // The lock allows hooks to be called from more than one thread.
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    calls.push_back(std::move(what));
  }

  state::Settings current() { return *state_->user_settings.read(); }
  // Reads the settings file back from disk; nullopt means that it is missing or empty.
  std::optional<state::Settings> saved() {
    const std::string text = read_file(state_->settings_path);
    if (text.empty()) return std::nullopt;
    return state::settings_from_json(text);
  }

  // The patch is pasted in as raw JSON, so "null" sends {"patch":null} and not a string.
  Outcome update(const std::string& patch) { return call("update_settings", "{\"patch\":" + patch + "}"); }

  // The settings://changed payloads the windows got.
  std::vector<std::string> announced() {
    // Flushed before the events are read and cleared afterwards, so a call returns only what was
    // announced since the one before. Clearing drops the records of other events too.
    desktop_.flush();
    std::vector<std::string> out;
    for (const auto& e : desktop_.sent_events())
      if (e.name == "settings://changed") out.push_back(e.payload);
    desktop_.clear_records();
    return out;
  }

  shell::HeadlessShell desktop_;
  std::mutex mutex_;
  std::vector<std::string> calls;
  std::vector<std::string> shortcut_failures;
};

TEST_F(SettingsCommandTest, GetSettingsAnswersTheCurrentRecord) {
  const auto out = call("get_settings");
  ASSERT_TRUE(out.answer);
  EXPECT_EQ(out.answer->body, state::settings_to_json(current()));
  EXPECT_TRUE(calls.empty());
}

TEST_F(SettingsCommandTest, AnEmptyOrNullPatchStoresSavesAndAnnouncesTheSameSettings) {
  const state::Settings before = current();
  // An array is no object of settings, yet it is accepted and changes nothing, as {} and null do.
  for (const char* patch : {"{}", "null", "[1,2]"}) {
    calls.clear();
    const auto result = answer_value(update(patch).answer);
    ASSERT_TRUE(result.is_object()) << patch;
    EXPECT_EQ(result.begin().key(), "settings");
    EXPECT_EQ(base::dump_json(result["settings"]), state::settings_to_json(before));
    EXPECT_EQ(result["failedShortcuts"], nlohmann::ordered_json::array());
    EXPECT_EQ(current(), before);
    EXPECT_EQ(saved(), before);
    // The tray is refreshed after every accepted update, even one without a change, so "tray" ends
    // each expected list of the update tests.
    EXPECT_EQ(calls, (std::vector<std::string>{"tray"})) << patch;
    EXPECT_EQ(announced(), std::vector<std::string>{state::settings_to_json(before)}) << patch;
  }
}

TEST_F(SettingsCommandTest, ChangedKeysTriggerTheirEffectsInOrder) {
  shortcut_failures = {"Alt+Shift+A"};
  const auto result = answer_value(
      update(R"({"hotkeys":{"shot":"Alt+Shift+S"},"launchAtLogin":true,"showDockIcon":true,"updateChannel":"beta"})")
          .answer);
  ASSERT_TRUE(result.is_object());
  // The hotkeys give the first two calls, launchAtLogin the third and updateChannel the fourth.
  // showDockIcon has no hook here and shows in dock_visible() instead.
  EXPECT_EQ(calls, (std::vector<std::string>{"end_suspension", "apply_shortcuts", "login_on", "update_check", "tray"}));
  EXPECT_TRUE(ui::dock_visible());  // the task-bar policy was applied again
  EXPECT_EQ(announced().size(), 1u);
  EXPECT_EQ(result["failedShortcuts"], nlohmann::ordered_json({"Alt+Shift+A"}));

  // The missing actions came back with their defaults.
  const state::Settings now = current();
  EXPECT_EQ(now.hotkeys.at("shot"), "Alt+Shift+S");
  EXPECT_EQ(now.hotkeys.at("record"), "Alt+Shift+R");
  EXPECT_EQ(now.hotkeys.size(), state::default_hotkeys_table.size());
  EXPECT_EQ(now.update_channel, "beta");
  EXPECT_EQ(saved(), now);
  EXPECT_EQ(base::dump_json(result["settings"]), state::settings_to_json(now));
}

TEST_F(SettingsCommandTest, UnchangedValuesTriggerNothing) {
  // Same channel, same login item, a shotKeys change, an unknown key.
  const auto out = update(R"({"updateChannel":"stable","launchAtLogin":false,"shotKeys":{"copy":"C"},"bogus":1})");
  ASSERT_TRUE(answer_value(out.answer).is_object());
  EXPECT_EQ(calls, (std::vector<std::string>{"tray"}));
  EXPECT_FALSE(ui::dock_visible());
  // The new shot key is stored although it calls no hook of its own.
  EXPECT_EQ(current().shot_keys.at("copy"), "C");
  EXPECT_EQ(state::settings_to_value(current()).count("bogus"), 0u);
}

TEST_F(SettingsCommandTest, AnUndecodablePatchChangesNothing) {
  const state::Settings before = current();
  // fps must be a number, so the patch fails as a whole: the valid theme next to it must not be
  // stored either.
  const auto out = update(R"({"fps":"60","theme":"dark"})");
  // For any other answer rejection_of returns this marker, which is not empty, so the check on the
  // next line would not be enough alone.
  EXPECT_NE(rejection_of(out.answer), "<not a rejection>");
  EXPECT_FALSE(rejection_of(out.answer).empty());
  EXPECT_EQ(current(), before);
  // Nothing was saved earlier in this test, so a file here could only come from the rejected
  // patch.
  EXPECT_FALSE(std::filesystem::exists(state_->settings_path));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(announced().empty());
}

// The pages may load files from the recording and screenshot folders: a
// change of either refreshes the asset scope, and nothing else does.
TEST_F(SettingsCommandTest, AChangedRecordingOrScreenshotFolderRefreshesTheAssetScope) {
  for (const std::string key : {"saveDir", "shotDir"}) {
    calls.clear();
    const std::string patch = nlohmann::json{{key, (state_->data_dir / ("new-" + key)).string()}}.dump();
    ASSERT_TRUE(answer_value(update(patch).answer).is_object()) << key;
    EXPECT_EQ(calls, (std::vector<std::string>{"assets", "tray"})) << key;
    calls.clear();
    // The same patch again: the folder now equals the stored one, so the asset scope is left
    // alone.
    ASSERT_TRUE(answer_value(update(patch).answer).is_object()) << key;
    EXPECT_EQ(calls, (std::vector<std::string>{"tray"})) << key;  // unchanged
  }
}

TEST_F(SettingsCommandTest, ResetKeepsTheDeviceIdAndMarksOnboarded) {
  // Moves several settings away from their values first, so that the reset has something to undo.
  ASSERT_TRUE(answer_value(update(R"({"fps":30,"theme":"dark","launchAtLogin":true})").answer).is_object());
  const std::string device_id = current().device_id;
  // Forgets the hooks called by the update, and the next line its announcement, so that the checks
  // below see the reset alone.
  calls.clear();
  (void)announced();

  const auto out = call("reset_settings");
  ASSERT_TRUE(out.answer);
  // Built from the defaults plus the two exceptions, so a setting added later is covered without a
  // change here.
  state::Settings expected = state::default_settings();
  expected.device_id = device_id;
  expected.onboarded = true;
  EXPECT_EQ(current(), expected);
  EXPECT_EQ(out.answer->body, state::settings_to_json(expected));
  EXPECT_EQ(saved(), expected);
  // Shortcuts registered again, the folders may have changed and the change
  // is announced; login item, Dock, tray and update checks are left alone.
  EXPECT_EQ(calls, (std::vector<std::string>{"apply_shortcuts", "assets"}));
  EXPECT_EQ(announced(), std::vector<std::string>{state::settings_to_json(expected)});
}

TEST_F(SettingsCommandTest, UnboundHooksDoNothing) {
  // This handle has neither a desktop nor bound hooks but shares state_, so current() still shows
  // what the command stored.
  auto bare = std::make_shared<state::App>(state_);
  state::install_app(bare);
  const auto result = answer_value(update(R"({"hotkeys":{},"showDockIcon":true})").answer);
  ASSERT_TRUE(result.is_object());
  // With no hook to register shortcuts, the list of failures is empty and not missing.
  EXPECT_EQ(result["failedShortcuts"], nlohmann::ordered_json::array());
  EXPECT_TRUE(current().show_dock_icon);
  // The recording hooks are bound to app_, which is no longer the installed handle.
  EXPECT_TRUE(calls.empty());
}

}  // namespace
