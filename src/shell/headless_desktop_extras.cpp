/*
 * Imitates a tray and system-wide shortcuts in memory. The base classes call the *_on_main
 * overrides, which record the request or refuse it, while the user_* methods post a simulated
 * action to the main thread and feed it into the base class's normal delivery. Each class guards
 * its own records with its own mutex.
 */
#include "shell/headless_desktop_extras.h"

#include <algorithm>

#include "shell/main_thread.h"

namespace shell {

void HeadlessTray::fail_creation(std::string message) {
  std::lock_guard lock(mutex_);
  creation_failure_ = std::move(message);
}

void HeadlessTray::user_chooses(const std::string& id) {
  run_on_main([this, id] { menu_chosen(id); });
}

int HeadlessTray::menu_builds() const {
  std::lock_guard lock(mutex_);
  return menu_builds_;
}

Outcome HeadlessTray::create_on_main(const TrayState& state) {
  std::lock_guard lock(mutex_);
  if (!creation_failure_.empty()) return fail(creation_failure_);
  // The first menu becomes the basis for comparison, so showing it again unchanged does not count
  // as a build.
  last_menu_ = state.menu;
  return Outcome::success();
}

void HeadlessTray::show_on_main(const TrayState& state) {
  std::lock_guard lock(mutex_);
  // The size test must come first: std::equal takes its length from the new menu and would read
  // past the end of a shorter last_menu_.
  const bool same = state.menu.size() == last_menu_.size() &&
                    std::equal(state.menu.begin(), state.menu.end(), last_menu_.begin(),
                               [](const TrayMenuEntry& a, const TrayMenuEntry& b) {
                                 return a.separator == b.separator && a.id == b.id && a.text == b.text &&
                                        a.enabled == b.enabled && a.accelerator == b.accelerator;
                               });
  if (!same) {
    ++menu_builds_;
    last_menu_ = state.menu;
  }
}

std::vector<std::string> HeadlessGlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void HeadlessGlobalShortcuts::hold_elsewhere(const Accelerator& shortcut) {
  std::lock_guard lock(mutex_);
  held_elsewhere_.insert(shortcut.identity());
}

void HeadlessGlobalShortcuts::user_presses(const Accelerator& shortcut) {
  run_on_main([this, shortcut] {
    // Whether the combination is registered is decided when the task runs, not when it is posted.
    // The lock ends before deliver(), so the handler can call back into this object.
    bool known;
    {
      std::lock_guard lock(mutex_);
      known = std::find(registered_.begin(), registered_.end(), shortcut.identity()) != registered_.end();
    }
    if (known) deliver(shortcut, true);
  });
}

void HeadlessGlobalShortcuts::user_releases(const Accelerator& shortcut) {
  run_on_main([this, shortcut] {
    bool known;
    {
      std::lock_guard lock(mutex_);
      known = std::find(registered_.begin(), registered_.end(), shortcut.identity()) != registered_.end();
    }
    if (known) deliver(shortcut, false);
  });
}

int HeadlessGlobalShortcuts::unregister_count() const {
  std::lock_guard lock(mutex_);
  return unregister_count_;
}

Outcome HeadlessGlobalShortcuts::register_on_main(const Accelerator& shortcut) {
  std::lock_guard lock(mutex_);
  // A combination held elsewhere is refused before the duplicate check, and neither refusal
  // changes the list.
  if (held_elsewhere_.count(shortcut.identity())) return fail("该组合键已被其他程序占用");
  if (std::find(registered_.begin(), registered_.end(), shortcut.identity()) != registered_.end()) {
    return fail("该组合键已注册");
  }
  registered_.push_back(shortcut.identity());
  return Outcome::success();
}

void HeadlessGlobalShortcuts::unregister_all_on_main() {
  std::lock_guard lock(mutex_);
  registered_.clear();
  // Counts calls, including those that find nothing registered.
  ++unregister_count_;
}

}  // namespace shell
