// The helper queries and the display list against the real qelvar-capture,
// inside the two-monitor test desktop (DUMMY0 1920x1080 primary, DUMMY1
// 1280x720 right of it) with PulseAudio's ci_mic, called as the pages call
// them: through the command table, on the main thread.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/invoke.h"
#include "state/app.h"
#include "fixed_monitors.h"
#include "base/child_process.h"
#include "recorder/display_geometry.h"
#include "recorder/helper_path.h"
#include "recorder/run_helper.h"
#include "recorder_test_support.h"
#include "shell/headless_shell.h"
#include "shell/main_thread.h"
#include "state/app_state.h"

namespace {

using namespace recorder;
using nlohmann::json;
using test_support::FixedMonitors;

// Sets up the app around the real helper: the monitor list is fixed by the test, the commands go
// through the dispatcher, and the helper's answers are its own. The fixed list has to agree with
// the desktop the test runs in, or the origins would not match.
class RealHelper : public ::testing::Test {
 protected:
  // Empties the process-wide geometry cache, so that the first listing has to ask the real helper,
  // then installs the monitor source and the app that the commands work on.
  RealHelper() {
    *lock_geometry_cache() = {};
    // The desktop's monitors as the GDK side reports this arrangement.
    monitors->set(std::vector<ShellMonitor>{{"DUMMY0", 0, 0, 1920, 1080, 1}, {"DUMMY1", 1920, 0, 1280, 720, 1}},
                  ShellMonitor{"DUMMY0", 0, 0, 1920, 1080, 1});
    install_monitor_source(monitors);
    state::install_app(app);
  }
  // Both installations are process-wide, so they are undone in reverse order before the members
  // they point to are destroyed.
  ~RealHelper() override {
    state::install_app(nullptr);
    install_monitor_source(nullptr);
  }

  // Calls a command as a page does (the dispatcher on the main thread) and
  // returns the answer: the JSON result, or {"rejected": message}.
  json call(const std::string& command, const std::string& body = "{}") {
    // Shared between this call and the resolver, because an answer may still arrive after the
    // time-out below has returned; the promise must be alive then.
    auto answer = std::make_shared<std::promise<shell::IpcAnswer>>();
    shell::IpcCall c;
    c.command = command;
    c.window_label = "main";
    c.body = body;
    shell::run_on_main([c = std::move(c), answer]() mutable {
      shell::IpcResolver resolver([answer](shell::IpcAnswer a) { answer->set_value(std::move(a)); });
      // A command the dispatcher does not know is answered here, so the waiting side gets a
      // rejection at once and not a time-out.
      if (!commands::invoke_handler(std::move(c), resolver)) resolver.reject("not handled");
    });
    auto future = answer->get_future();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return json{{"rejected", "time-out"}};
    const shell::IpcAnswer a = future.get();
    // A rejection's body is taken as plain text; only a result is parsed as JSON.
    if (a.kind == shell::IpcAnswer::Kind::rejection) return json{{"rejected", a.body}};
    return json::parse(a.body);
  }

  // Declared first, so the main thread outlasts the monitors, the state and the app.
  shell::HeadlessShell desktop;
  TempFolder dir;
  std::shared_ptr<FixedMonitors> monitors = std::make_shared<FixedMonitors>();
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(
      dir / "settings.json", dir / "data", state::default_settings(), std::vector<library::RecordingItem>{});
  std::shared_ptr<state::App> app = std::make_shared<state::App>(state);
};

TEST_F(RealHelper, MonitorsCarryTheHelpersDisplayIds) {
  // Asks the helper directly first, because the real display ids are not known in advance; the
  // commands' answers are then held against these.
  const HelperResult displays = run_helper({"displays"});
  ASSERT_TRUE(displays.ok()) << displays.error;
  ASSERT_EQ(displays.value->size(), 2u) << displays.value->dump();
  // Keyed by the left edge, which tells the two displays apart since they stand side by side at 0
  // and 1920.
  std::map<double, std::uint32_t> helper_id_at_x;
  for (const auto& d : *displays.value) helper_id_at_x[d["x"].get<double>()] = d["id"].get<std::uint32_t>();

  const json list = call("get_monitors");
  ASSERT_TRUE(list.is_array()) << list.dump();
  ASSERT_EQ(list.size(), 2u);
  // Compared as JSON objects, so the order of the keys does not matter here, but a missing or
  // additional key would fail.
  const json expected_first = {{"id", "DUMMY0@0,0"}, {"index", 0}, {"name", "DUMMY0"}, {"x", 0.0}, {"y", 0.0},
                               {"width", 1920.0}, {"height", 1080.0}, {"scale", 1.0}, {"physX", 0}, {"physY", 0},
                               {"physWidth", 1920}, {"physHeight", 1080}, {"primary", true},
                               {"displayId", helper_id_at_x.at(0.0)}};
  const json expected_second = {{"id", "DUMMY1@1920,0"}, {"index", 1}, {"name", "DUMMY1"}, {"x", 1920.0}, {"y", 0.0},
                                {"width", 1280.0}, {"height", 720.0}, {"scale", 1.0}, {"physX", 1920}, {"physY", 0},
                                {"physWidth", 1280}, {"physHeight", 720}, {"primary", false},
                                {"displayId", helper_id_at_x.at(1920.0)}};
  EXPECT_EQ(list[0], expected_first);
  EXPECT_EQ(list[1], expected_second);
  EXPECT_NE(list[0]["displayId"], list[1]["displayId"]);
  // One get_monitors call has filled both caches: the helper's geometry and the stored list.
  EXPECT_EQ(lock_geometry_cache()->size(), 2u);
  EXPECT_EQ(state->display_cache.lock()->size(), 2u);

  EXPECT_EQ(call("get_monitor", R"({"id":"DUMMY1@1920,0"})"), expected_second);
  // An id that is not found answers null, not a rejection.
  EXPECT_EQ(call("get_monitor", R"({"id":"DUMMY2@3200,0"})"), json(nullptr));
  EXPECT_EQ(monitors->off_main_thread, 0);
}

TEST_F(RealHelper, ListsATestWindowTheMicrophoneAndThePermissions) {
  base::SpawnOptions xlogo;
  // The window's size and position are given on the command line; the size is checked again
  // further down.
  xlogo.argv = {"xlogo", "-geometry", "160x120+300+200"};
  xlogo.pipe_stdout = xlogo.pipe_stderr = false;
  auto window = base::ChildProcess::spawn(xlogo);
  ASSERT_TRUE(window);
  json windows;
  // The program needs time to show its window, so the list is asked for up to 50 times with 100 ms
  // between the tries.
  for (int i = 0; i < 50; ++i) {
    windows = call("list_windows");
    // The array check comes first because a rejected call returns an object, whose elements have
    // no title to look up.
    if (windows.is_array() && std::any_of(windows.begin(), windows.end(), [](const json& w) { return w["title"] == "xlogo"; }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(windows.is_array()) << windows.dump();
  const auto w = std::find_if(windows.begin(), windows.end(), [](const json& w) { return w["title"] == "xlogo"; });
  ASSERT_NE(w, windows.end()) << windows.dump();
  // The seven keys are id, x, y, width, height, title and app; any other key the helper sends for
  // a window does not reach the page.
  EXPECT_EQ(w->size(), 7u) << w->dump();
  EXPECT_EQ((*w)["app"], "XLogo");
  EXPECT_GT((*w)["id"].get<std::uint64_t>(), 0u);
  // Lower bounds from the 160x120 asked for, so a somewhat larger window passes too.
  EXPECT_GE((*w)["width"].get<double>(), 160.0);
  EXPECT_GE((*w)["height"].get<double>(), 120.0);
  window.reset();

  const json mics = call("list_mics");
  ASSERT_TRUE(mics.is_array()) << mics.dump();
  // The search compares whole objects, so the id, the name and the default flag must all fit one
  // device.
  EXPECT_NE(std::find(mics.begin(), mics.end(), json{{"id", "ci_mic"}, {"name", "测试麦克风"}, {"default", true}}), mics.end())
      << mics.dump();

  const json granted = {{"screen", true}, {"microphone", "granted"}};
  EXPECT_EQ(call("get_permissions"), granted);
  // A request answers with the status read after it, so both kinds return the same object as
  // get_permissions.
  EXPECT_EQ(call("request_permission", R"({"kind":"microphone"})"), granted);
  EXPECT_EQ(call("request_permission", R"({"kind":"screen"})"), granted);
}

TEST_F(RealHelper, WithTheHelperMissingTheQueriesAnswerEmptyValues) {
  // Points the helper's path at a file that does not exist, so that starting it fails for every
  // query below.
  ScopedEnv missing(helper_override_variable, (dir / "no-helper-here").c_str());
  EXPECT_EQ(call("list_windows"), json::array());
  EXPECT_EQ(call("list_mics"), json::array());
  // The empty microphone text means that no status could be read, which differs from the
  // "undetermined" of an answer without that field.
  const json unknown = {{"screen", false}, {"microphone", ""}};
  EXPECT_EQ(call("get_permissions"), unknown);
  EXPECT_EQ(call("request_permission", R"({"kind":"microphone"})"), unknown);

  // The displays are still listed, without the helper's ids.
  const json list = call("get_monitors");
  // The monitors come from the installed source and need no helper. The ids are null because the
  // geometry cache was emptied in the constructor and could not be filled since.
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0]["id"], "DUMMY0@0,0");
  EXPECT_EQ(list[0]["displayId"], json(nullptr));
  EXPECT_EQ(list[1]["displayId"], json(nullptr));
}

}  // namespace
