#pragma once
// The application handle: what commands, handlers and background tasks
// receive to reach the managed state and the desktop.
//
// One App is made by the set-up step once AppState exists, installed with
// install_app() and kept for the life of the process; copies of the
// shared_ptr are the handle's copies (tasks keep one while they run).
//
// The hooks are the effects that belong to other modules (shortcut
// registration, login item, Dock policy, tray, events to the pages). Start-up
// binds each one when its module is up; until then calling it does nothing.
// Thread-safe: the hooks are bound and read under a mutex, and a hook is
// called with no lock of App held.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
  std::function<void()> apply_dock_policy;
  // Starts the one-shot update check that a channel change asks for, detached.
  std::function<void()> spawn_settings_update_check;
  std::function<void()> refresh_tray;
  // Sets the text beside the tray icon ("main"); none clears it. Without a
  // tray icon it does nothing.
  std::function<void(std::optional<std::string> title)> set_tray_title;
  // Sends an event with a compact JSON payload to every window; false when it
  // could not be sent.
  std::function<bool(std::string_view event, std::string_view payload_json)> emit_to_windows;
  // The recording session's side of a screenshot: ends an open region
  // selection (closes its overlays, a selecting phase back to idle), and
  // reports a failure to the pages (log line, `rec://error` {code, message},
  // the permissions tab for `permission_denied`).
  std::function<void()> reset_before_capture;
  std::function<void(std::string_view code, std::string_view message)> report_error;
};

class App {
 public:
  // `shell` may be null (tests run the core without a desktop).
  explicit App(std::shared_ptr<state::AppState> state, shell::Shell* shell = nullptr);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  state::AppState& state() const { return *state_; }
  shell::Shell* shell() const { return shell_; }

  // Changes some hooks: `edit` gets the current set and may assign any of them.
  void bind_hooks(const std::function<void(AppHooks&)>& edit);

  // The hooks; each does nothing (and answers empty / false) while unbound.
  std::vector<std::string> apply_shortcuts() const;
  void end_shortcut_suspension() const;
  void set_login_item(bool enabled) const;
  void apply_dock_policy() const;
  void spawn_settings_update_check() const;
  void refresh_tray() const;
  void set_tray_title(std::optional<std::string> title) const;
  bool emit_to_windows(std::string_view event, std::string_view payload_json) const;
  void reset_before_capture() const;
  void report_error(std::string_view code, std::string_view message) const;

 private:
  AppHooks hooks() const;

  std::shared_ptr<state::AppState> state_;
  shell::Shell* shell_;
  mutable std::mutex hooks_mutex_;
  AppHooks hooks_;
};

// The process's application handle: set once by the set-up step (tests set
// their own). installed_app() is null before that.
void install_app(std::shared_ptr<App> app);
std::shared_ptr<App> installed_app();

}  // namespace state
