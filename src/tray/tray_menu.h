#pragma once
// The tray icon's menu, icon, tooltip and title for the current recording
// phase and update status, and what each menu item does.
//
// build_tray_menu and refresh_tray may be called from any thread holding no
// lock of AppState; they take the session, settings and update locks one at a
// time for short reads. A burst of refreshes becomes one rebuild: a refresh
// asked for while one is already queued is folded into it. The menu handler
// runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/tray.h"

namespace state {
class App;
}

namespace tray {

// The whole menu as it is now: the phase's group, then the common items.
std::vector<shell::TrayMenuEntry> build_tray_menu(const state::App& app);

// Brings icon, tooltip, title and menu up to date (no-op without a tray).
void refresh_tray(const std::shared_ptr<state::App>& app);

// What the menu's items do. Set once at start-up; unset entries do nothing.
struct TrayActions {
  std::function<void(std::uint32_t delay_seconds, const std::string& mode)> begin_screenshot;
  std::function<void(const std::string& mode)> begin_recording_flow;
  std::function<void()> session_stop;
  std::function<void()> toggle_pause;
  std::function<void()> session_cancel;
  std::function<void()> session_restart;
  std::function<void(const std::string& tab)> show_main_window;
  std::function<void()> open_update_window;
  std::function<void()> tray_update_check;
  // Answers the failure text; returns only when installing failed.
  std::function<std::string()> install_pending_update;
  std::function<void()> request_exit;
};
void set_tray_actions(TrayActions actions);

// The menu's handler: one action per item id (main thread).
void on_tray_menu_event(const std::string& id);

// Creates the tray icon with its first menu; the set-up step fails with its
// error.
shell::Outcome create_tray(const std::shared_ptr<state::App>& app);

}  // namespace tray
