/*
 * Holds the task-bar policy in one atomic flag and pushes it to the existing windows that follow
 * it. apply_dock_policy works the value out from the settings and window visibility, then hands it
 * to set_dock_visible, which stores and applies it. Window builders read the flag through
 * dock_visible.
 */
#include "ui/dock_policy.h"

#include <atomic>

#include "shell/shell.h"
#include "state/app_state.h"

namespace ui {

namespace {
// Start-up begins without the icon (the accessory policy).
std::atomic<bool> policy_visible{false};
}  // namespace

bool dock_visible() { return policy_visible.load(); }

void set_dock_visible(const state::App& app, bool visible) {
  // Stored even without a desktop, so windows built later still pick it up.
  policy_visible.store(visible);
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::Windows& windows = desktop->windows();
  for (const std::string_view label : dock_window_labels) {
    if (windows.exists(label)) (void)windows.set_skip_taskbar(label, !visible);
  }
}

void apply_dock_policy(const state::App& app) {
  const bool wanted_by_settings = app.state().user_settings.read()->show_dock_icon;
  bool wanted_by_window = false;
  if (shell::Shell* desktop = app.shell()) {
    for (const std::string_view label : dock_window_labels) {
      if (desktop->windows().is_visible(label).value_or(false)) {
        wanted_by_window = true;
        break;
      }
    }
  }
  set_dock_visible(app, wanted_by_window || wanted_by_settings);
}


}  // namespace ui
