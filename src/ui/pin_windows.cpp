/*
 * Finds the pinned windows by label and flips them as one group. The labels are collected first,
 * then one pass looks for a visible pin and a second hides or shows them all.
 */
#include "ui/pin_windows.h"

#include "shell/shell.h"
#include "state/app.h"
#include "ui/window_level.h"

namespace ui {

std::vector<std::string> collect_pin_windows(const state::App& app) {
  std::vector<std::string> pins;
  shell::Shell* desktop = app.shell();
  if (!desktop) return pins;
  for (std::string& label : desktop->windows().labels()) {
    if (label.size() >= 4 && label.starts_with("pin-")) pins.push_back(std::move(label));
  }
  return pins;
}

void toggle_pin_windows(const state::App& app) {
  const std::vector<std::string> pins = collect_pin_windows(app);
  shell::Shell* desktop = app.shell();
  if (pins.empty() || !desktop) return;
  shell::Windows& windows = desktop->windows();
  // With one pin shown and two hidden, the first call hides all three and the next shows all
  // three.
  bool any_visible = false;
  for (const std::string& label : pins) {
    if (windows.is_visible(label).value_or(false)) {
      any_visible = true;
      break;
    }
  }
  for (const std::string& label : pins) {
    if (any_visible) {
      (void)windows.hide(label);
    } else {
      (void)windows.show(label);
      configure_overlay_window(app, label, 3);
    }
  }
}

}  // namespace ui
