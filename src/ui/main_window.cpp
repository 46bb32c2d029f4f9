/*
 * Brings the main window forward, building it hidden first when there is none. The tab travels by
 * URL to a new window and by the event `nav` to an existing one. The task-bar policy is turned on
 * before either is shown.
 */
#include "ui/main_window.h"

#include "base/json_util.h"
#include "base/log.h"
#include "shell/shell.h"
#include "ui/dock_policy.h"
#include "ui/window_url.h"

namespace ui {

shell::WindowOptions main_window_options(const std::optional<std::string>& tab) {
  shell::WindowOptions o;
  o.label = main_window_label;
  // Without a tab the query is empty and the URL carries no `tab` value; `a b` becomes
  // `&tab=a%20b`.
  o.url = window_url("main", tab ? "&tab=" + percent_encode(*tab) : std::string());
  o.title = "Ombrel";
  o.size = shell::Size{1000, 680};
  o.min_size = shell::Size{840, 580};
  o.center = true;
  o.visible = false;  // shown once built
  o.focus = true;
  o.skip_taskbar = !dock_visible();
  o.skip_pager = o.skip_taskbar;
  return o;
}

void show_main_window(const state::App& app, const std::optional<std::string>& tab) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::Windows& windows = desktop->windows();

  if (windows.exists(main_window_label)) {
    set_dock_visible(app, true);
    (void)windows.unminimize(main_window_label);
    (void)windows.show(main_window_label);
    (void)windows.focus(main_window_label);
    if (tab) (void)windows.emit_to(main_window_label, "nav", base::json_string_literal(*tab));
    return;
  }

  // Failure returns before the policy changes, so the task-bar state is not switched on for a
  // missing window.
  if (auto made = windows.create(main_window_options(tab)); !made) {
    base::log::error("qelvar_lib::ui", "创建主窗口失败: {}", made.error());
    return;
  }
  set_dock_visible(app, true);
  (void)windows.show(main_window_label);
  (void)windows.focus(main_window_label);
}

}  // namespace ui
