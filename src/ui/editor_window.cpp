/*
 * Shows one editor window and points it at a recording. An existing window is told the id by
 * event, while a new one reads it from its URL. Both paths turn the task-bar policy on before the
 * window is shown.
 */
#include "ui/editor_window.h"

#include "base/json_util.h"
#include "shell/shell.h"
#include "ui/dock_policy.h"
#include "ui/window_url.h"

namespace ui {

shell::WindowOptions editor_window_options(const std::string& recording_id) {
  shell::WindowOptions o;
  o.label = editor_window_label;
  o.url = window_url("editor", "&id=" + percent_encode(recording_id));
  o.title = "Ombrel - 编辑与导出";
  o.size = shell::Size{1120, 740};
  o.min_size = shell::Size{900, 600};
  o.center = true;
  o.visible = false;
  o.focus = true;
  // Read at build time, so a window built while the policy is off starts with both hints;
  // set_dock_visible asks for skip-taskbar to be cleared after creation.
  o.skip_taskbar = !dock_visible();
  o.skip_pager = o.skip_taskbar;
  return o;
}

void open_editor_window(const state::App& app, const std::string& recording_id) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::Windows& windows = desktop->windows();

  if (windows.exists(editor_window_label)) {
    (void)windows.emit_to(editor_window_label, "editor:open", base::json_string_literal(recording_id));
    set_dock_visible(app, true);
    (void)windows.unminimize(editor_window_label);
    (void)windows.show(editor_window_label);
    (void)windows.focus(editor_window_label);
    return;
  }

  if (!windows.create(editor_window_options(recording_id))) return;
  set_dock_visible(app, true);
  (void)windows.show(editor_window_label);
  (void)windows.focus(editor_window_label);
}

}  // namespace ui
