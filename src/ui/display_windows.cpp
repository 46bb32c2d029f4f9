/*
 * Opens one borderless window per display and takes such a set down again by label prefix. For
 * each display the options are built, the window is created hidden, then sized, placed and
 * floated, and shown last, so that it does not appear at the wrong spot. The view `shot` skips
 * displays without a frozen image and stops before the showing step. The label is the one link
 * between opening and closing.
 */
#include "ui/display_windows.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "recorder/display_list.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "ui/dock_policy.h"
#include "ui/window_level.h"
#include "ui/window_url.h"

namespace ui {

namespace {

// The session lock lasts for this search and is released on return, before the window calls. With
// no shots the answer is false.
bool display_was_frozen(const state::App& app, const std::string& display_id) {
  auto session = app.state().shot_session.lock();
  return std::any_of(session->shots.begin(), session->shots.end(),
                     [&](const screenshot::CapturedShot& shot) { return shot.monitor_id == display_id; });
}

}  // namespace

shell::WindowOptions display_window_options(const recorder::MonitorInfo& display, std::string_view prefix,
                                            std::string_view view, std::string_view extra_query,
                                            const std::string& title, bool focused) {
  shell::WindowOptions o;
  o.label = fmt::format("{}-{}", prefix, display.index);
  // Only the id is encoded here: `a b` gives `&monitor=a%20b`. extra_query is appended as it is,
  // so it has to start with `&` and be encoded already.
  o.url = window_url(view, fmt::format("&monitor={}{}", percent_encode(display.id), extra_query));
  o.title = title;
  o.size = shell::Size{display.width, display.height};
  o.position = shell::Point{display.x, display.y};
  o.decorations = false;
  o.resizable = false;
  o.transparent = true;
  o.visible = false;  // shown once size and position are set
  o.focus = focused;
  o.cover_monitor = view == "shot";
  apply_window_level(o, overlay_window_level);
  return o;
}

void open_overlays(const state::App& app, std::string_view prefix, std::string_view view,
                   std::string_view extra_query, const std::string& title) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::Windows& windows = desktop->windows();

  const std::vector<recorder::MonitorInfo> displays = recorder::list_displays(app);
  const std::optional<recorder::MonitorInfo> under_pointer = recorder::display_under_cursor(app);

  for (const recorder::MonitorInfo& display : displays) {
    if (view == "shot" && !display_was_frozen(app, display.id)) continue;
    // With no display found under the pointer, no window asks for the focus.
    const bool focused = under_pointer && under_pointer->id == display.id;
    const shell::WindowOptions options = display_window_options(display, prefix, view, extra_query, title, focused);
    if (auto made = windows.create(options); !made) {
      base::log::error("qelvar_lib::ui", "创建遮罩窗口失败: {}", made.error());
      continue;
    }
    (void)windows.set_size(options.label, shell::Size{display.width, display.height});
    (void)windows.set_position(options.label, shell::Point{display.x, display.y});
    configure_overlay_window(app, options.label, overlay_window_level);
    // A screenshot page maps its own window once the frozen image has painted:
    // without a compositor a transparent page is black until then.
    if (view == "shot") continue;
    (void)windows.show(options.label);
    if (focused) (void)windows.focus(options.label);
  }
}

void close_windows_with_prefix(const state::App& app, std::string_view prefix) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::Windows& windows = desktop->windows();
  // The match is plain text, so the prefix needs its dash: `shot` would also match a label such as
  // `shots-1`.
  for (const std::string& label : windows.labels()) {
    if (label.starts_with(prefix)) (void)windows.destroy(label);
  }
}

}  // namespace ui
