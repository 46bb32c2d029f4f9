/*
 * Gives every thread one handle to the state, the desktop and the bound hooks. Each hook method
 * copies the hooks under the mutex, releases it and then calls its copy if bound. Desktop uses
 * hold a shared lock that end_desktop must take exclusively, which is what makes it wait for them.
 */
#include "state/app.h"

#include "shell/shell.h"
#include "state/app_state.h"

namespace state {

App::App(std::shared_ptr<state::AppState> state, shell::Shell* shell) : state_(std::move(state)), shell_(shell) {}

DesktopUse App::desktop() const {
  // Locked before the pointer is read, and the lock moves into the result; a non-null pointer
  // therefore stays valid until that DesktopUse is gone.
  std::shared_lock lock(desktop_mutex_);
  shell::Shell* current = shell_.load();
  return DesktopUse(std::move(lock), current);
}

void App::end_desktop() {
  // Blocks until every DesktopUse is released, so a thread still holding one must not call this.
  std::unique_lock lock(desktop_mutex_);
  shell_.store(nullptr);
}

// `edit` runs with the hooks mutex held, which is not recursive: it may assign hooks but must not
// call this App's hook methods.
void App::bind_hooks(const std::function<void(AppHooks&)>& edit) {
  std::lock_guard lock(hooks_mutex_);
  edit(hooks_);
}

AppHooks App::hooks() const {
  std::lock_guard lock(hooks_mutex_);
  return hooks_;
}

std::vector<std::string> App::apply_shortcuts() const {
  const auto hook = hooks().apply_shortcuts;
  return hook ? hook() : std::vector<std::string>{};
}

void App::end_shortcut_suspension() const {
  if (const auto hook = hooks().end_shortcut_suspension) hook();
}

void App::set_login_item(bool enabled) const {
  if (const auto hook = hooks().set_login_item) hook(enabled);
}

void App::spawn_settings_update_check() const {
  if (const auto hook = hooks().spawn_settings_update_check) hook();
}

void App::refresh_tray() const {
  if (const auto hook = hooks().refresh_tray) hook();
}

void App::refresh_asset_scope() const {
  if (const auto hook = hooks().refresh_asset_scope) hook();
}

void App::set_tray_title(std::optional<std::string> title) const {
  if (const auto hook = hooks().set_tray_title) hook(std::move(title));
}

bool App::emit_to_windows(std::string_view event, std::string_view payload_json) const {
  // A bound hook replaces the desktop route entirely, and its answer is returned even when false.
  if (const auto hook = hooks().emit_to_windows) return hook(event, payload_json);
  const DesktopUse desktop = this->desktop();
  return desktop && desktop->windows().emit(event, payload_json).ok();
}

void App::request_exit(int exit_code) const {
  if (const auto hook = hooks().request_exit) hook(exit_code);
}

void App::reset_before_capture() const {
  if (const auto hook = hooks().reset_before_capture) hook();
}

void App::report_error(std::string_view code, std::string_view message) const {
  if (const auto hook = hooks().report_error) hook(code, message);
}

namespace {
struct Installed {
  std::mutex mutex;
  std::shared_ptr<App> app;
};
// Never destroyed: tasks may still look the handle up while the process exits.
Installed& installed() {
  static Installed* slot = new Installed;
  return *slot;
}
}  // namespace

void install_app(std::shared_ptr<App> app) {
  Installed& slot = installed();
  std::lock_guard lock(slot.mutex);
  slot.app = std::move(app);
}

// The copy is made under the lock, so the caller's App stays alive even if install_app replaces
// it.
std::shared_ptr<App> installed_app() {
  Installed& slot = installed();
  std::lock_guard lock(slot.mutex);
  return slot.app;
}

}  // namespace state
