#pragma once
// The application handle: what commands, handlers and background tasks
// receive to reach the managed state and the desktop.
//
// One App is made by the set-up step once AppState exists, installed with
// install_app() and kept for the life of the process; copies of the
// shared_ptr are the handle's copies (tasks keep one while they run).
//
// The hooks are the effects whose modules sit on the caller's floor or above
// it (shortcut registration, login item, tray, the update check, the exit and
// the asset scope of start-up). A module below calls them here; a module
// above the effect's own module calls that module directly (commands call
// ui:: for windows and the task bar). Events to the pages go through
// emit_to_windows from every module. Start-up binds each hook when its module is up; until then
// calling it does nothing.
// Thread-safe: the hooks are bound and read under a mutex, and a hook is
// called with no lock of App held.
//
// The desktop ends before the process does: start-up calls end_desktop()
// when the event loop has returned and before it destroys the shell, while
// pool and reader threads may still run. From then on shell() and desktop()
// find no desktop, and the callers do nothing.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class Shell;  // the desktop shell's main interface
}
namespace state {
class AppState;
}

namespace state {

struct AppHooks {
  // Unregisters every global shortcut and registers the `hotkeys` of the
  // settings again; answers the accelerators that could not be registered.
  std::function<std::vector<std::string>()> apply_shortcuts;
  // Clears the shortcut-suspension flag (a later watchdog then does nothing).
  std::function<void()> end_shortcut_suspension;
  // Registers (true) or unregisters (false) the login item; failures ignored.
  std::function<void(bool enabled)> set_login_item;
  // Starts the one-shot update check that a channel change asks for, detached.
  std::function<void()> spawn_settings_update_check;
  std::function<void()> refresh_tray;
  // The folders and files the pages may load changed (the recording or
  // screenshot folder in the settings, or the library's list): refreshes the
  // asset scope's cache. Call with no lock of AppState held (it reads the
  // settings and the library). Returns at once; the disk is read on the
  // blocking pool. Bound by start-up.
  std::function<void()> refresh_asset_scope;
  // Sets the text beside the tray icon ("main"); none clears it. Without a
  // tray icon it does nothing.
  std::function<void(std::optional<std::string> title)> set_tray_title;
  // Replaces the way events reach the windows (tests bind it to watch them);
  // unbound, App::emit_to_windows sends them to the desktop's windows.
  std::function<bool(std::string_view event, std::string_view payload_json)> emit_to_windows;
  // Asks the program to end with the code (held back while a recording is
  // busy); bound by start-up.
  std::function<void(int exit_code)> request_exit;
  // The recording session's side of a screenshot: ends an open region
  // selection (closes its overlays, a selecting phase back to idle), and
  // reports a failure to the pages (log line, `rec://error` {code, message},
  // the permissions tab for `permission_denied`).
  std::function<void()> reset_before_capture;
  std::function<void(std::string_view code, std::string_view message)> report_error;
};

// One use of the desktop from any thread: while it lives, the desktop is not
// destroyed. Keep it for a call or two, never while waiting for the main
// thread (the end of the desktop waits for every use in flight).
class DesktopUse {
 public:
  DesktopUse(std::shared_lock<std::shared_mutex> lock, shell::Shell* shell)
      : lock_(std::move(lock)), shell_(shell) {}
  explicit operator bool() const { return shell_ != nullptr; }
  shell::Shell* operator->() const { return shell_; }
  shell::Shell& operator*() const { return *shell_; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  shell::Shell* shell_;
};

class App {
 public:
  // `shell` may be null (tests run the core without a desktop).
  explicit App(std::shared_ptr<state::AppState> state, shell::Shell* shell = nullptr);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  state::AppState& state() const { return *state_; }
  // The desktop; null once it has ended. For code on the main thread (the
  // desktop is destroyed there) and for the window helpers, whose calls the
  // shell carries to the main thread; a thread that keeps using the desktop
  // across calls takes desktop() instead.
  shell::Shell* shell() const { return shell_.load(); }
  // The desktop for a use from any thread; empty once it has ended.
  DesktopUse desktop() const;
  // The desktop is going: waits for the uses in flight, then every later
  // shell() and desktop() finds none. Call on the main thread, before the
  // shell is destroyed.
  void end_desktop();

  // Changes some hooks: `edit` gets the current set and may assign any of them.
  void bind_hooks(const std::function<void(AppHooks&)>& edit);

  // The hooks; each does nothing (and answers empty / false) while unbound.
  std::vector<std::string> apply_shortcuts() const;
  void end_shortcut_suspension() const;
  void set_login_item(bool enabled) const;
  void spawn_settings_update_check() const;
  void refresh_tray() const;
  void refresh_asset_scope() const;
  void set_tray_title(std::optional<std::string> title) const;
  // Sends an event with a compact JSON payload to every window, from any
  // thread: the one way events reach the pages (ui::emit_to_windows is the
  // same call). False when it could not be sent.
  bool emit_to_windows(std::string_view event, std::string_view payload_json) const;
  void request_exit(int exit_code) const;
  void reset_before_capture() const;
  void report_error(std::string_view code, std::string_view message) const;

 private:
  AppHooks hooks() const;

  std::shared_ptr<state::AppState> state_;
  std::atomic<shell::Shell*> shell_;
  mutable std::shared_mutex desktop_mutex_;  // shared by every DesktopUse
  mutable std::mutex hooks_mutex_;
  AppHooks hooks_;
};

// The process's application handle: set once by the set-up step (tests set
// their own). installed_app() is null before that.
void install_app(std::shared_ptr<App> app);
std::shared_ptr<App> installed_app();

}  // namespace state
