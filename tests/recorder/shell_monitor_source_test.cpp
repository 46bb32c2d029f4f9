// The display list over the real desktop: the GTK shell's monitors (GDK on
// the two-monitor Xorg: DUMMY0 1920x1080 primary at 0,0 and DUMMY1 1280x720 at
// 1920,0) joined with the real qelvar-capture's displays. The list is asked
// for on a worker thread while the GTK main loop runs, as the commands ask it.
// Runs once as it is and once with GDK_SCALE=2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <map>

#include "state/app.h"
#include "base/child_process.h"
#include "recorder/display_geometry.h"
#include "recorder/display_list.h"
#include "recorder/helper_path.h"
#include "recorder/run_helper.h"
#include "recorder/shell_monitor_source.h"
#include "recorder_test_support.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace {

using namespace recorder;

shell::Shell* g_desktop = nullptr;

void run_tool(const std::vector<std::string>& argv) {
  base::SpawnOptions o;
  o.argv = argv;
  auto child = base::ChildProcess::spawn(o);
  ASSERT_TRUE(child) << argv[0];
  const auto done = child->communicate();
  ASSERT_TRUE(done.status.success()) << argv[0] << ": " << done.err;
}

void move_pointer(int x, int y) { run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}); }

class ShellMonitorSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GDK reads the outputs without probing them, and until some client
    // probes them after test-env's last xrandr call it sees DUMMY0 alone.
    // One probing query brings the server's answer up to date.
    run_tool({"xrandr", "--query"});
    shell::ShellOptions options;
    options.app_id = "com.qelvar.recorder.test";
    options.program_name = "qelvar-test";
    auto made = shell::create_shell(options);
    ASSERT_TRUE(made.ok()) << made.error();
    g_desktop = std::move(made).value().release();
  }
  static void TearDownTestSuite() {
    delete g_desktop;
    g_desktop = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(g_desktop, nullptr);
    *lock_geometry_cache() = {};
    install_monitor_source(std::make_shared<ShellMonitorSource>(g_desktop->monitors()));
  }
  void TearDown() override { install_monitor_source(nullptr); }

  // Runs `work` on a worker thread while this (the main) thread runs the
  // desktop's loop, which ends when the work does.
  void off_main(const std::function<void()>& work) {
    auto done = std::async(std::launch::async, [&] {
      EXPECT_FALSE(shell::is_main_thread());
      work();
      g_desktop->quit(0);
    });
    EXPECT_EQ(g_desktop->run(), 0);
    done.get();
  }

  // The desktop scale: GDK_SCALE, which both GDK and the helper follow (the
  // scaled run of this test sets it to 2).
  const double scale = [] {
    const char* value = std::getenv("GDK_SCALE");
    return value && *value ? std::atof(value) : 1.0;
  }();
  ScopedEnv real_helper{helper_override_variable, nullptr};
  TempFolder dir;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(
      dir / "settings.json", dir / "data", state::default_settings(), std::vector<library::RecordingItem>{});
  state::App app{state};
};

TEST_F(ShellMonitorSourceTest, TheDesktopsMonitorsAreListedWithTheHelpersDisplayIds) {
  ASSERT_EQ(helper_path(), std::filesystem::path(OMBREL_BIN_DIR) / "qelvar-capture");
  const HelperResult displays = run_helper({"displays"});
  ASSERT_TRUE(displays.ok()) << displays.error;
  std::map<std::string, std::uint32_t> helper_id;
  for (const auto& d : *displays.value) helper_id[d["name"].get<std::string>()] = d["id"].get<std::uint32_t>();
  ASSERT_EQ(helper_id.size(), 2u) << displays.value->dump();
  *lock_geometry_cache() = {};

  std::vector<MonitorInfo> list;
  off_main([&] { list = list_displays(app); });

  // Physical pixels as the server has them; logical points divided by the scale.
  auto expected = [&](std::size_t index, const char* name, std::int32_t x, std::uint32_t width, std::uint32_t height) {
    MonitorInfo m;
    m.id = std::string(name) + "@" + std::to_string(x) + ",0";
    m.index = index;
    m.name = name;
    m.x = x / scale;
    m.width = width / scale;
    m.height = height / scale;
    m.scale = scale;
    m.phys_x = x;
    m.phys_width = width;
    m.phys_height = height;
    m.primary = index == 0;
    m.display_id = helper_id.at(name);
    return m;
  };
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], expected(0, "DUMMY0", 0, 1920, 1080));
  EXPECT_EQ(list[1], expected(1, "DUMMY1", 1920, 1280, 720));
  EXPECT_NE(list[0].display_id, list[1].display_id);
  EXPECT_EQ(*state->display_cache.lock(), list);
  EXPECT_EQ(lock_geometry_cache()->size(), 2u);

  // The shell's own answer, asked here on the main thread.
  shell::Monitors& monitors = g_desktop->monitors();
  const std::vector<shell::Monitor> both = {{"DUMMY0", 0, 0, 1920, 1080, scale}, {"DUMMY1", 1920, 0, 1280, 720, scale}};
  EXPECT_EQ(monitors.list(), both);
  EXPECT_EQ(monitors.primary(), both[0]);
}

TEST_F(ShellMonitorSourceTest, TheDisplayUnderThePointerFollowsIt) {
  struct Case {
    int x, y;
    const char* id;
  };
  const std::vector<Case> cases = {
      {2000, 100, "DUMMY1@1920,0"},
      {100, 100, "DUMMY0@0,0"},
      {1920, 0, "DUMMY1@1920,0"},     // the left and top edges belong to the display
      {1919, 1079, "DUMMY0@0,0"},
      {3199, 719, "DUMMY1@1920,0"},
  };
  for (const Case& c : cases) {
    move_pointer(c.x, c.y);
    std::optional<MonitorInfo> under;
    off_main([&] { under = display_under_cursor(app); });
    ASSERT_TRUE(under) << c.x << "," << c.y;
    EXPECT_EQ(under->id, c.id) << c.x << "," << c.y;
    EXPECT_TRUE(under->display_id) << c.x << "," << c.y;
    const auto pointer = g_desktop->monitors().pointer();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->x, c.x);  // physical, whatever the scale
    EXPECT_EQ(pointer->y, c.y);
  }
}

}  // namespace
