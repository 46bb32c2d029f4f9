#pragma once
// The recording session against the headless desktop: one 1440 × 900 display
// whose helper id (7) is already in the geometry cache, so the display list
// never runs a helper, and the scripted stand-in as the capture helper.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "../recorder/fixed_monitors.h"
#include "recorder/display_geometry.h"
#include "recorder/helper_path.h"
#include "session/rec_state.h"
#include "shell/headless_shell.h"
#include "state/app.h"
#include "state/app_state.h"

namespace test_support {

using namespace std::chrono_literals;

// Polls `done` every 10 ms; false after `timeout`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline shell::WindowOptions window_options(const std::string& label, const std::string& url) {
  shell::WindowOptions o;
  o.label = label;
  o.url = url;
  return o;
}

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    *recorder::lock_geometry_cache() = {recorder::DisplayGeometry{7, 0, 0, 1440, 900}};
    monitors->set(std::vector<recorder::ShellMonitor>{{"DUMMY0", 0, 0, 1440, 900, 1}},
                  recorder::ShellMonitor{"DUMMY0", 0, 0, 1440, 900, 1});
    recorder::install_monitor_source(monitors);
    state::install_app(app);
    set_mode("normal");
  }
  ~SessionFixture() override {
    // Leave no session behind for the next test.
    {
      auto session = state->session.lock();
      if (session->control) (void)session->control->cancel();
    }
    eventually([&] { return session::current_phase(*state) == session::RecPhase::idle; }, 5s);
    state::install_app(nullptr);
    recorder::install_monitor_source(nullptr);
  }

  void set_mode(const std::string& mode) { write_file(helper_dir / "mode", mode); }
  std::vector<std::string> lines(const std::string& file) const {
    std::vector<std::string> out;
    std::istringstream in(read_file(helper_dir / file));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> starts() const { return lines("starts.log"); }

  session::RecPhase phase() { return session::current_phase(*state); }
  bool reaches(session::RecPhase wanted, std::chrono::milliseconds timeout = 10s) {
    return eventually([&] { return phase() == wanted; }, timeout);
  }

  // The events of one name sent to the pages so far (payloads, in order; one
  // per event, whichever windows got it).
  std::vector<std::string> events(const std::string& name) {
    desktop.flush();
    std::vector<std::string> out;
    for (const auto& e : desktop.sent_events())
      if (e.name == name && e.label == "probe") out.push_back(e.payload);
    return out;
  }

  session::BeginRequest request(std::optional<session::Rect> rect = std::nullopt) const {
    session::BeginRequest req;
    req.monitor_id = "DUMMY0@0,0";
    req.rect = rect;
    req.fps = 30;
    req.quality = "medium";
    req.format = "mp4";
    req.system_audio = false;
    req.microphone = true;
    req.show_cursor = true;
    return req;
  }

  // A window that stays open all along, so that every event is recorded
  // once under its label.
  void open_probe() {
    shell::WindowOptions o;
    o.label = "probe";
    o.url = "index.html?view=probe";
    ASSERT_TRUE(desktop.windows().create(o).ok());
  }

  shell::HeadlessShell desktop;
  TempFolder dir;
  TempFolder helper_dir;
  ScopedEnv helper_dir_env{"SCRIPTED_HELPER_DIR", helper_dir.path().c_str()};
  ScopedEnv helper_env{recorder::helper_override_variable, SCRIPTED_RECORD_HELPER};
  std::shared_ptr<FixedMonitors> monitors = std::make_shared<FixedMonitors>();
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(
      dir / "settings.json", dir / "data", state::default_settings(), std::vector<library::RecordingItem>{});
  std::shared_ptr<state::App> app = std::make_shared<state::App>(state, &desktop);
};

}  // namespace test_support
