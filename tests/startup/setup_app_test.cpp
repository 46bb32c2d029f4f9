// The set-up step through its effects: the files it writes, keeps and
// removes, the state it builds, the windows it opens and the lines it logs.
#include "lib/setup_app.h"

#include <gtest/gtest.h>

#include <future>

#include "base/json_util.h"
#include "startup_test_support.h"
#include "state/settings_file.h"
#include "ui/dock_policy.h"

namespace {

using test_support::StartupTest;

// A file that is missing or fails the strict parse comes back as null, so most callers assert
// is_object() before they read any key.
nlohmann::json read_json(const std::filesystem::path& path) {
  auto value = base::parse_json_strict(read_file(path));
  return value ? *value : nlohmann::json();
}

// Takes the version from QELVAR_VERSION, so the expected line follows the build under test. The
// self-test case below searches for the last word alone, which keeps that check independent of the
// version.
const std::string start_line = std::string("[qelvar_lib][INFO] Ombrel ") + QELVAR_VERSION + " 启动";

TEST_F(StartupTest, AFirstStartWritesTheWholeSettingsAndShowsTheMainWindow) {
  const auto app = set_up();
  ASSERT_TRUE(app);
  EXPECT_EQ(state::installed_app(), app);
  EXPECT_EQ(app->state().settings_path, config_dir() / "settings.json");
  EXPECT_EQ(app->state().data_dir, data_dir());
  EXPECT_TRUE(std::filesystem::is_directory(data_dir()));

  const nlohmann::json file = read_json(config_dir() / "settings.json");
  ASSERT_TRUE(file.is_object());
  // The count covers top-level keys only: lastRegion is written even while it is null, and hotkeys
  // and shotKeys count as one key each however many entries they hold. A setting added to the file
  // form changes this number here and in the repair test below.
  EXPECT_EQ(file.size(), 35u);
  const std::string device_id = file.value("deviceId", "");
  EXPECT_EQ(device_id.size(), 36u);
  EXPECT_EQ(device_id, app->state().user_settings.read()->device_id);
  EXPECT_EQ(file["saveDir"], state::default_record_dir().string());
  EXPECT_EQ(file["shotDir"], state::default_shot_dir().string());
  EXPECT_EQ(file["hotkeys"].size(), 10u);
  EXPECT_EQ(file["shotKeys"].size(), 16u);
  EXPECT_EQ(file["hotkeys"]["record"], "Alt+Shift+R");

  const auto main = desktop.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->options.url, "index.html?view=main");
  EXPECT_TRUE(main->visible);
  EXPECT_NE(log_text().find(start_line), std::string::npos) << log_text();

  // A second start keeps the device id.
  state::install_app(nullptr);
  // The desktop and its main window carry over from the first run; only the installed app was
  // cleared.
  ASSERT_TRUE(set_up());
  EXPECT_EQ(read_json(config_dir() / "settings.json")["deviceId"], device_id);
}

TEST_F(StartupTest, SettingsAreRepairedAndRewrittenAtEveryStart) {
  const std::string save_default = state::default_record_dir().string();
  struct Case {
    std::string text;
    std::string save_dir;   // expected saveDir
    std::string device_id;  // expected deviceId; empty: any new one
    bool kept_as_bad;
  };
  // The first three texts do not parse, so nothing in them survives. The last two parse and are
  // repaired field by field: an id of one space is kept because only an empty one is replaced, a
  // saveDir of blanks falls back to the default, and a folder that does not exist is kept as
  // written.
  const std::vector<Case> cases = {
      {R"({"fps": 30,})", save_default, "", true},                     // trailing comma
      {R"({"fps": 30} {"fps": 24})", save_default, "", true},          // a second value
      {R"({"fps": 3)", save_default, "", true},                        // truncated
      {R"({"deviceId": " ", "saveDir": "   "})", save_default, " ", false},
      {R"({"deviceId": "", "saveDir": "/no/such/folder"})", "/no/such/folder", "", false},
  };
  const auto settings_file = config_dir() / "settings.json";
  const auto bad_file = state::settings_bad_path(settings_file);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A .bad file left by the previous round would make the exists() check below pass or fail for
    // the wrong case.
    std::filesystem::remove(bad_file);
    write_file(settings_file, c.text);
    state::install_app(nullptr);
    const auto app = set_up();
    ASSERT_TRUE(app) << i;

    const nlohmann::json file = read_json(settings_file);
    ASSERT_TRUE(file.is_object()) << i;
    EXPECT_EQ(file.size(), 35u) << i;
    EXPECT_EQ(file["saveDir"], c.save_dir) << i;
    if (c.device_id.empty())
      EXPECT_EQ(file["deviceId"].get<std::string>().size(), 36u) << i;
    else
      EXPECT_EQ(file["deviceId"], c.device_id) << i;
    // The broken texts ask for an fps of 30, 30 and 3, yet 60 is expected, because a file that
    // does not parse is dropped whole instead of being salvaged key by key. The other two never
    // name fps and take the default.
    EXPECT_EQ(file["fps"], 60) << i;
    EXPECT_EQ(std::filesystem::exists(bad_file), c.kept_as_bad) << i;
    if (c.kept_as_bad) {
      EXPECT_EQ(read_file(bad_file), c.text) << i;
    }
  }
}

// Set-up clears the shots and pins folders, while raw, thumbs and masters must survive. The
// library file is tried twice: first with an entry that lacks nearly all its fields, then with a
// complete one.
TEST_F(StartupTest, LeftOverCapturesAreRemovedAndTheLibraryIsReadWithoutBeingTouched) {
  for (const char* name : {"shots/a/display-1.bmp", "pins/p.png", "raw/r.mov", "thumbs/t.jpg", "masters/m.mp4"})
    write_file(data_dir() / name, "x");
  const std::string unreadable = R"([{"id":"only-an-id"}])";
  write_file(data_dir() / "library.json", unreadable);

  auto app = set_up();
  ASSERT_TRUE(app);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "shots"));
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "pins"));
  for (const char* name : {"raw/r.mov", "thumbs/t.jpg", "masters/m.mp4"})
    EXPECT_TRUE(std::filesystem::exists(data_dir() / name)) << name;
  {
    // The inner block ends the lock on the recordings before the test goes on to a second set-up.
    auto library = app->state().recordings.lock();
    EXPECT_TRUE(library->items.empty());
    EXPECT_EQ(library->path, data_dir() / "library.json");
  }
  // The same bytes must still be there: unlike an unusable settings.json, a library that cannot be
  // read is neither moved aside nor overwritten with the empty list.
  EXPECT_EQ(read_file(data_dir() / "library.json"), unreadable);

  write_file(data_dir() / "library.json",
             R"([{"id":"a","name":"n","path":"/p","output":"/p","createdAt":1,"duration":1.5,"width":2,"height":2,)"
             R"("fps":30,"size":9,"thumb":"","hasAudio":false,"codec":"h264"}])");
  state::install_app(nullptr);
  app = set_up();
  ASSERT_TRUE(app);
  // Copies the list out, since the lock is a temporary that is gone at the end of this statement.
  const auto items = app->state().recordings.lock()->items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "a");
  EXPECT_EQ(items[0].duration, 1.5);
}

TEST_F(StartupTest, ALoginItemLaunchAfterOnboardingOpensNoWindow) {
  struct Case {
    std::vector<std::string> args;
    bool onboarded;
    bool show_dock_icon;
    bool main_window;
  };
  // Only the flag and a finished onboarding together suppress the window: the second row has the
  // flag without onboarding, the third has onboarding without the flag, and both open it.
  // showDockIcon is set opposite to the expected dock state in each row, so the dock check below
  // cannot pass by following the setting.
  const std::vector<Case> cases = {
      {{"qelvar", "--autostart"}, true, true, false},
      {{"qelvar", "--autostart"}, false, false, true},
      {{"qelvar"}, true, false, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // One desktop serves all rounds, so a window opened by the second row would still exist in the
    // third and prove nothing there.
    if (desktop.windows().exists("main")) {
      ASSERT_TRUE(desktop.windows().destroy("main"));
    }
    write_file(config_dir() / "settings.json",
               nlohmann::json{{"onboarded", cases[i].onboarded}, {"showDockIcon", cases[i].show_dock_icon}}.dump());
    state::install_app(nullptr);
    ASSERT_TRUE(set_up(cases[i].args)) << i;
    EXPECT_EQ(desktop.windows().exists("main"), cases[i].main_window) << i;
    EXPECT_EQ(ui::dock_visible(), cases[i].main_window) << i;  // showDockIcon waits for the policy to be applied
    EXPECT_NE(log_text().find(start_line), std::string::npos) << i;
  }
}

// Without a display to record, the self-test reports it and fails.
TEST_F(StartupTest, SelftestModeOpensNoWindowAndEndsWithTheFailureCode) {
  // The exit code is what run() returns, so it is collected on a second thread while this one
  // performs the set-up.
  auto exit_code = std::async(std::launch::async, [this] { return desktop.run(); });
  ASSERT_TRUE(set_up({"qelvar", "--selftest-record", "12"}));
  // Waiting with a limit first matters because get() alone would block for as long as the
  // self-test failed to end.
  ASSERT_EQ(exit_code.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(exit_code.get(), 2);
  EXPECT_FALSE(desktop.windows().exists("main"));
  const std::string log = log_text();
  EXPECT_EQ(log.find("启动"), std::string::npos) << log;
  EXPECT_NE(log.find(R"([qelvar_lib::session][INFO] 自测结果: {"error":"no monitor","ok":false})"), std::string::npos)
      << log;
}

}  // namespace

TEST_F(StartupTest, SetUpCreatesTheTrayAndRegistersTheDefaultKeys) {
  const auto app = set_up();
  ASSERT_TRUE(app);
  const shell::TrayState tray = desktop.tray().state();
  EXPECT_TRUE(tray.created);
  EXPECT_EQ(tray.tooltip, "Ombrel");
  ASSERT_FALSE(tray.menu.empty());
  EXPECT_EQ(tray.menu.front().id, "shot");
  // Ten hotkeys exist by default but only record, pause, recordFullscreen, shot and shotOcr have a
  // key; the five empty ones are not registered.
  EXPECT_EQ(desktop.global_shortcuts().registered().size(), 5u);

  // Items and keys reach their actions.
  desktop.tray().user_chooses("open_library");
  desktop.flush();
  bool navigated = false;
  for (const auto& e : desktop.sent_events()) {
    // The payload is JSON text, which is why the string carries its own quotes.
    if (e.label == "main" && e.name == "nav" && e.payload == "\"library\"") navigated = true;
  }
  EXPECT_TRUE(navigated);

  // The session's timer text shows beside the icon.
  app->set_tray_title(std::string("00:03"));
  desktop.flush();
  EXPECT_EQ(desktop.tray().state().title, "00:03");
}

TEST_F(StartupTest, ATrayThatCannotBeCreatedFailsSetUp) {
  desktop.tray().fail_creation("没有托盘");
  // Calls setup_app directly because the fixture's set_up() records a test failure whenever set-up
  // fails. The outer result tells whether the main thread answered within ten seconds, the inner
  // one carries the error of the set-up itself.
  auto result = shell::run_on_main_wait_for(
      [&] { return lib::setup_app(desktop, lib::build_app_context(), lib::parse_launch_args({"qelvar"})); },
      std::chrono::seconds(10));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ok());
  EXPECT_EQ(result->error(), "没有托盘");
}
