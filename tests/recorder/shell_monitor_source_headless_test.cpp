// The shell-backed monitor source over the headless desktop: nothing until a
// test sets the monitors, then exactly what was set, field for field.
#include <gtest/gtest.h>

#include "recorder/shell_monitor_source.h"
#include "shell/headless_shell.h"
#include "shell/main_thread.h"

namespace {

using namespace recorder;

// Follows one desktop through three states: no monitors, two monitors, and none again.
TEST(ShellMonitorSourceHeadless, HandsOnWhatTheDesktopSays) {
  shell::HeadlessShell desktop;
  ShellMonitorSource source(desktop.monitors());
  // Runs a query on the main thread and waits up to 5 s for its answer, which it hands back
  // unwrapped.
  auto ask = [&](auto query) { return *shell::run_on_main_wait_for(query, std::chrono::seconds(5)); };

  EXPECT_EQ(ask([&] { return source.monitors(); }), std::vector<ShellMonitor>{});
  EXPECT_EQ(ask([&] { return source.primary_monitor(); }), std::nullopt);
  EXPECT_FALSE(ask([&] { return source.pointer_position(); }));

  // The unnamed monitor lies left of the origin and spans x from -2560 to 0, so a missing name, a
  // negative position and a scale other than 1 must all come through.
  const shell::Monitor left{std::nullopt, -2560, 120, 2560, 1440, 2};
  const shell::Monitor right{"HDMI-1", 0, 0, 1920, 1080, 1};
  desktop.set_monitors({left, right}, right, shell::Point{-10.5, 130});
  EXPECT_EQ(ask([&] { return source.monitors(); }),
            (std::vector<ShellMonitor>{{std::nullopt, -2560, 120, 2560, 1440, 2}, {"HDMI-1", 0, 0, 1920, 1080, 1}}));
  EXPECT_EQ(ask([&] { return source.primary_monitor(); }), (ShellMonitor{"HDMI-1", 0, 0, 1920, 1080, 1}));
  // The pointer at -10.5 shows that a negative, fractional position is neither clamped nor
  // rounded.
  const auto pointer = ask([&] { return source.pointer_position(); });
  ASSERT_TRUE(pointer);
  EXPECT_EQ(pointer->x, -10.5);
  EXPECT_EQ(pointer->y, 130);

  // The earlier primary must go along with the list and not be remembered.
  desktop.set_monitors({});
  EXPECT_EQ(ask([&] { return source.monitors(); }), std::vector<ShellMonitor>{});
  EXPECT_EQ(ask([&] { return source.primary_monitor(); }), std::nullopt);
}

}  // namespace
