#pragma once
// What the window-helper tests share: a headless desktop, an AppState in a
// temporary folder, an application handle on that desktop (installed for the
// dispatcher), and a fixed set of monitors with the helper's geometry cached,
// so that listing the displays never runs the capture helper.
#include <gtest/gtest.h>

#include <memory>

#include "../base/temp_folder.h"
#include "../recorder/fixed_monitors.h"
#include "state/app.h"
#include "recorder/display_geometry.h"
#include "recorder/helper_path.h"
#include "shell/headless_shell.h"
#include "state/app_state.h"
#include "ui/dock_policy.h"

namespace test_support {

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    recorder::install_monitor_source(monitors);
    ui::set_dock_visible(*app, false);  // the policy is process-wide: every test starts as the program does
    state::install_app(app);
  }
  ~WindowTest() override {
    state::install_app(nullptr);
    recorder::install_monitor_source(nullptr);
  }

  // Two displays side by side (the second at half scale); the pointer where
  // given, in physical pixels.
  void use_two_displays(std::optional<recorder::PointerPosition> pointer) {
    const recorder::ShellMonitor left{std::string("DUMMY0"), 0, 0, 1920, 1080, 1};
    const recorder::ShellMonitor right{std::string("DUMMY1"), 1920, 0, 2560, 1440, 2};
    monitors->set(std::vector<recorder::ShellMonitor>{left, right}, left, pointer);
    *recorder::lock_geometry_cache() = {{1, 0, 0, 1920, 1080}, {2, 960, 0, 1280, 720}};
  }

  std::optional<shell::HeadlessShell::WindowRecord> window(const std::string& label) { return desktop.window(label); }

  std::vector<shell::HeadlessShell::SentEvent> events_named(const std::string& name) {
    std::vector<shell::HeadlessShell::SentEvent> out;
    for (auto& e : desktop.sent_events())
      if (e.name == name) out.push_back(e);
    return out;
  }

  TempFolder dir;
  // No helper run is expected; should one happen, it fails at once.
  ScopedEnv no_helper{recorder::helper_override_variable, "/nonexistent/qelvar-capture"};
  shell::HeadlessShell desktop;
  std::shared_ptr<test_support::FixedMonitors> monitors = std::make_shared<test_support::FixedMonitors>();
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(
      dir / "config/settings.json", dir / "data", state::default_settings(), std::vector<library::RecordingItem>{});
  std::shared_ptr<state::App> app = std::make_shared<state::App>(state, &desktop);
};

}  // namespace test_support
