// The whole screenshot path on the two-monitor X server with the real desktop
// shell and the real capture helper: one window per display exactly over it
// (as X reports it), a copy that another program pastes back pixel for
// pixel, a save with its card, and a pin sized to its display.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "../base/temp_folder.h"
#include "base/child_process.h"
#include "commands/screenshot_commands.h"
#include "image_fixtures.h"
#include "recorder/display_geometry.h"
#include "recorder/display_list.h"
#include "recorder/helper_path.h"
#include "recorder/shell_monitor_source.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "ui/window_events.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

shell::Shell* g_desktop = nullptr;

std::string run_tool(const std::vector<std::string>& argv) {
  std::string error;
  auto done = base::run_process(argv, &error);
  if (!done || !done->status.success()) return {};
  return done->out;
}

struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XGeometry&) const = default;
};

// Every mapped window with this title, as X has it (absolute position).
std::vector<XGeometry> windows_titled(const std::string& title) {
  std::vector<XGeometry> out;
  std::istringstream ids(run_tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}));
  for (std::string id; std::getline(ids, id);) {
    const std::string info = run_tool({"xwininfo", "-id", id});
    std::smatch m;
    XGeometry g;
    auto field = [&](const char* name) {
      std::regex re(std::string(name) + ":\\s+(-?\\d+)");
      return std::regex_search(info, m, re) ? std::stoi(m[1]) : -1;
    };
    g.x = field("Absolute upper-left X");
    g.y = field("Absolute upper-left Y");
    g.width = field("Width");
    g.height = field("Height");
    out.push_back(g);
  }
  std::sort(out.begin(), out.end(), [](const XGeometry& a, const XGeometry& b) { return a.x < b.x; });
  return out;
}

// The _NET_WM_STATE of every mapped window with this title.
std::vector<std::string> states_titled(const std::string& title) {
  std::vector<std::string> out;
  std::istringstream ids(run_tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}));
  for (std::string id; std::getline(ids, id);) out.push_back(run_tool({"xprop", "-id", id, "_NET_WM_STATE"}));
  return out;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class ShotDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_tool({"xrandr", "--query"});  // brings GDK's view of the outputs up to date
    shell::ShellOptions options;
    options.app_id = "com.qelvar.screenshot.test";
    options.program_name = "qelvar-test";
    auto made = shell::create_shell(options);
    ASSERT_TRUE(made.ok()) << made.error();
    g_desktop = std::move(made).value().release();
  }
  static void TearDownTestSuite() {
    delete g_desktop;
    g_desktop = nullptr;
  }

  ShotDesktopTest() {
    *recorder::lock_geometry_cache() = {};
    recorder::install_monitor_source(std::make_shared<recorder::ShellMonitorSource>(g_desktop->monitors()));
    state::App* handle = app.get();
    app->bind_hooks([handle, this](state::AppHooks& hooks) {
      hooks.emit_to_windows = [handle](std::string_view e, std::string_view p) {
        return ui::emit_to_windows(*handle, e, p).ok();
      };
      hooks.report_error = [this](std::string_view code, std::string_view message) {
        std::lock_guard lock(reports_mutex);
        reports.push_back(std::string(code) + " " + std::string(message));
      };
    });
    state::install_app(app);
  }
  ~ShotDesktopTest() override {
    state::install_app(nullptr);
    recorder::install_monitor_source(nullptr);
  }

  // Runs `work` on a worker thread while this thread runs the desktop's loop.
  void off_main(const std::function<void()>& work) {
    auto done = std::async(std::launch::async, [&] {
      work();
      g_desktop->quit(0);
    });
    EXPECT_EQ(g_desktop->run(), 0);
    done.get();
  }

  commands::CommandContext ctx() { return {app, "test", "shot-0"}; }

  commands::RawBody png_body(std::string png, std::map<std::string, std::string> headers) {
    commands::RawBody body;
    body.is_bytes = true;
    body.bytes = std::move(png);
    body.headers = std::move(headers);
    return body;
  }

  TempFolder dir;
  ScopedEnv real_helper{recorder::helper_override_variable, nullptr};
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(
      dir / "settings.json", dir / "data", state::default_settings(), std::vector<library::RecordingItem>{});
  std::shared_ptr<state::App> app = std::make_shared<state::App>(state, g_desktop);
  std::mutex reports_mutex;
  std::vector<std::string> reports;
};

TEST_F(ShotDesktopTest, FreezeCopySavePin) {
  ASSERT_NE(g_desktop, nullptr);
  run_tool({"xdotool", "mousemove", "2200", "300"});  // on DUMMY1
  state->user_settings.write()->shot_dir = (dir / "Pictures").string();

  off_main([&] {
    const std::string left = "DUMMY0@0,0", right = "DUMMY1@1920,0";
    // Trigger → one window per display, exactly over it.
    ASSERT_EQ(commands::start_screenshot(ctx(), std::nullopt, std::nullopt).body, "null");
    ASSERT_TRUE(eventually([&] { return windows_titled("Ombrel - 截图").size() == 2; })) << reports.size();
    const std::vector<XGeometry> expected = {{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
    EXPECT_TRUE(eventually([&] { return windows_titled("Ombrel - 截图") == expected; }));
    const auto seen = windows_titled("Ombrel - 截图");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], expected[0]);
    EXPECT_EQ(seen[1], expected[1]);
    // Full screen on its monitor (so above the panels), kept above the rest.
    for (const std::string& st : states_titled("Ombrel - 截图")) {
      EXPECT_NE(st.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << st;
      EXPECT_NE(st.find("_NET_WM_STATE_ABOVE"), std::string::npos) << st;
    }
    // The window under the pointer has the keyboard.
    EXPECT_TRUE(eventually([&] {
      const std::string active = run_tool({"xdotool", "getactivewindow", "getwindowname"});
      const std::string geometry = run_tool({"xdotool", "getactivewindow", "getwindowgeometry"});
      return active == "Ombrel - 截图\n" && geometry.find("1920,0") != std::string::npos;
    }));

    // The frozen image of the left display, and a selection of it as the
    // page renders it.
    const auto context = commands::shot_context(ctx(), left);
    ASSERT_EQ(context.kind, shell::IpcAnswer::Kind::json) << context.body;
    EXPECT_EQ(nlohmann::json::parse(context.body)["width"], 1920);
    const auto frozen = commands::shot_image(ctx(), left);
    ASSERT_EQ(frozen.kind, shell::IpcAnswer::Kind::bytes) << frozen.body;
    ASSERT_EQ(frozen.body.substr(0, 2), "BM");
    const test_support::Pixels whole = test_support::decode_pixels(frozen.body);
    ASSERT_EQ(whole.width, 1920);
    const std::string selection = test_support::crop_png(frozen.body, 100, 50, 300, 200);

    // Copy: the windows close, and another program pastes the very pixels.
    auto copied = commands::shot_finish(ctx(), png_body(selection, {{"x-action", "copy"},
                                                                     {"x-monitor", "DUMMY0%400%2C0"},
                                                                     {"x-rect", "100.00,50.00,300.00,200.00"}}));
    EXPECT_EQ(copied.body, "null");
    EXPECT_TRUE(eventually([&] { return windows_titled("Ombrel - 截图").empty(); }));
    const std::string pasted = run_tool({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
    EXPECT_EQ(pasted, selection);
    const test_support::Pixels back = test_support::decode_pixels(pasted);
    EXPECT_EQ(back.width, 300);
    EXPECT_EQ(back.height, 200);
    EXPECT_EQ(back.rgba, test_support::decode_pixels(selection).rgba);
    const std::string targets = run_tool({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;

    // Save: the file and the card.
    auto saved = commands::shot_finish(ctx(), png_body(selection, {{"x-action", "save"}}));
    ASSERT_EQ(saved.kind, shell::IpcAnswer::Kind::json) << saved.body;
    const fs::path file = nlohmann::json::parse(saved.body).get<std::string>();
    EXPECT_EQ(read_file(file), selection);
    EXPECT_EQ(file.parent_path(), dir / "Pictures");
    EXPECT_TRUE(eventually([&] { return windows_titled("Ombrel - 截图已保存").size() == 1; }));

    // Pin: 3000 × 1000 pixels on DUMMY1 (1280 × 720, scale 1) is cut to 80 %
    // of its width and centred on it.
    auto pinned = commands::shot_finish(ctx(), png_body(test_support::pattern_image(3000, 1000),
                                                        {{"x-action", "pin"}, {"x-monitor", "DUMMY1%401920%2C0"}}));
    EXPECT_EQ(pinned.body, "null");
    std::vector<XGeometry> pin;
    EXPECT_TRUE(eventually([&] { return (pin = windows_titled("Ombrel - 钉图")).size() == 1; }));
    if (pin.size() == 1) {
      EXPECT_NEAR(pin[0].width, 1024, 1);
      EXPECT_NEAR(pin[0].height, 341, 1);
      EXPECT_NEAR(pin[0].x, 1920 + 128, 2);
      EXPECT_NEAR(pin[0].y, 189, 2);
    }
    std::lock_guard lock(reports_mutex);
    EXPECT_TRUE(reports.empty()) << reports[0];
  });
}

}  // namespace
