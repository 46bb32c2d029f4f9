/*
 * Keeps the wanted tray state under a mutex and passes copies of it to the back end on the main
 * thread. Creation waits for its result, while the setters post a small change and return.
 */
#include "shell/tray.h"

#include <chrono>

#include "shell/accelerator.h"
#include "shell/main_thread.h"

namespace shell {

Outcome Tray::create(TrayIcon icon, std::string tooltip, std::vector<TrayMenuEntry> menu) {
  TrayState wanted;
  wanted.created = true;
  wanted.icon = icon;
  wanted.tooltip = std::move(tooltip);
  wanted.menu = std::move(menu);
  auto outcome = run_on_main_wait_for(
      [this, wanted]() -> std::string {
        Outcome made = create_on_main(wanted);
        if (!made) return made.error().empty() ? "无法创建托盘图标" : made.error();
        std::lock_guard lock(mutex_);
        state_ = wanted;
        return {};
      },
      std::chrono::seconds(5));
  if (!outcome) return fail("无法创建托盘图标");
  if (!outcome->empty()) return fail(*outcome);
  return Outcome::success();
}

void Tray::update(const std::function<void(TrayState&)>& change) {
  run_on_main([this, change] {
    TrayState now;
    {
      std::lock_guard lock(mutex_);
      // Changes that run before a successful creation are dropped, not kept for later.
      if (!state_.created) return;
      change(state_);
      // Copied so that the back end is called without the mutex and may itself call state().
      now = state_;
    }
    show_on_main(now);
  });
}

void Tray::set_icon(TrayIcon icon) {
  update([icon](TrayState& s) { s.icon = icon; });
}

void Tray::set_tooltip(std::string tooltip) {
  update([tooltip = std::move(tooltip)](TrayState& s) { s.tooltip = tooltip; });
}

void Tray::set_title(std::optional<std::string> title) {
  update([title = std::move(title)](TrayState& s) { s.title = title; });
}

void Tray::set_menu(std::vector<TrayMenuEntry> menu) {
  update([menu = std::move(menu)](TrayState& s) { s.menu = menu; });
}

void Tray::set_menu_handler(MenuHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

bool Tray::accepts_accelerator(const std::string& accelerator) const {
  return !accelerator.empty() && parse_accelerator(accelerator).ok();
}

TrayState Tray::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Tray::menu_chosen(const std::string& id) const {
  MenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Called from a copy after unlocking, so a handler may replace itself without deadlock.
    handler = handler_;
  }
  if (handler) handler(id);
}

}  // namespace shell
