/*
 * Opens the single update window or brings the existing one forward. A new window is built hidden,
 * joins the task bar through the shared policy, and is then shown and focused.
 */
#include "ui/update_window.h"

#include "shell/shell.h"
#include "ui/dock_policy.h"
#include "ui/window_url.h"

namespace ui {

shell::WindowOptions update_window_options() {
  shell::WindowOptions o;
  o.label = update_window_label;
  o.url = window_url("update", "");
  o.title = "软件更新";
  o.size = shell::Size{460, 560};
  o.center = true;
  o.resizable = false;
  o.visible = false;
  o.focus = true;
  o.skip_taskbar = !dock_visible();
  o.skip_pager = o.skip_taskbar;
  return o;
}

void open_update_window(const state::App& app) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::Windows& windows = desktop->windows();
  if (windows.exists(update_window_label)) {
    (void)windows.show(update_window_label);
    (void)windows.focus(update_window_label);
    return;
  }
  // A failed build ends here with the task-bar policy unchanged.
  if (!windows.create(update_window_options())) return;
  set_dock_visible(app, true);
  (void)windows.show(update_window_label);
  (void)windows.focus(update_window_label);
}

}  // namespace ui
