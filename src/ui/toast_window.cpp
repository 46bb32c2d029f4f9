/*
 * Closes the toast window by destroying it, after checking that a desktop and the window exist.
 */
#include "ui/toast_window.h"

#include "shell/shell.h"

namespace ui {

void close_toast_window(const state::App& app) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  if (desktop->windows().exists(toast_window_label)) (void)desktop->windows().destroy(toast_window_label);
}

}  // namespace ui
