/*
 * Works out where the bar and the region frame go from plain numbers, and separately builds,
 * places and closes their windows. Both windows start from the same floating options, which the
 * two option functions then adapt. Opening takes a display-local frame, moves it by the display's
 * origin and shows the window as its last step.
 */
#include "session/recording_windows.h"

#include <algorithm>

#include "shell/shell.h"
#include "ui/window_level.h"
#include "ui/window_url.h"

namespace session {

namespace {

constexpr double bar_width = 300;
constexpr double bar_height = 64;
constexpr double frame_margin = 4;

shell::WindowOptions floating_options(const char* label, const char* view, const char* title) {
  shell::WindowOptions o;
  o.label = label;
  o.url = ui::window_url(view);
  o.title = title;
  o.decorations = false;
  o.resizable = false;
  o.transparent = true;
  o.visible = false;  // made visible by order_front once placed
  o.focus = false;
  ui::apply_window_level(o, ui::recording_window_level);
  return o;
}

void close_window(const state::App& app, const char* label) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  if (desktop->windows().exists(label)) (void)desktop->windows().destroy(label);
}

}  // namespace

// On a 1440 × 900 display a region at 100,100 of 400 × 300 gives x = 100 + 200 - 150 = 150, and as
// 892 > 474 the bar goes below at y = 410. Without a region it sits at 570,808.
LocalFrame recbar_frame(double W, double H, const std::optional<Rect>& rect) {
  const Rect r = rect.value_or(Rect{0, 0, W, H});
  const bool covers = !rect || (r.width >= W - 2 && r.height >= H - 2);
  // 308 is the bar's width plus the 8-point margin. On a display narrower than 316 points the
  // floor of 8 wins, so the right margin gives way and not the left.
  const double max_x = std::max(W - 308, 8.0);
  const double x = std::min(max_x, std::max(8.0, r.x + r.width * 0.5 - 150));
  double y;
  if (covers) {
    y = H - 92;
  } else if (H - 8 > r.y + r.height + 74) {
    y = r.y + r.height + 10;
  } else if (r.y - 74 > 30) {
    // 74 is the bar's height plus a gap of 10. The test asks for a top edge below 30, so the
    // region has to start lower than 104.
    y = r.y - 74;
  } else {
    // Leaves 16 points between the bar and the region's bottom edge.
    y = r.y + r.height - 80;
  }
  return {x, y, bar_width, bar_height};
}

std::optional<LocalFrame> border_frame(double W, double H, const std::optional<Rect>& rect, bool show_border) {
  if (!rect || !show_border) return std::nullopt;
  // On 1440 × 900 a region of 1439 × 900 gets no frame, one of 1438 × 900 does.
  if (!(W - 1 > rect->width || H - 1 > rect->height)) return std::nullopt;
  return LocalFrame{rect->x - frame_margin, rect->y - frame_margin, rect->width + 2 * frame_margin,
                    rect->height + 2 * frame_margin};
}

shell::WindowOptions recbar_window_options() {
  shell::WindowOptions o = floating_options(recbar_window_label, "recbar", "Ombrel - 录制中");
  o.size = shell::Size{bar_width, bar_height};
  o.accept_first_click = true;
  o.panel_shape = shell::WindowOptions::PanelShape{6, 8, 10, 8, 14};  // the bar's panel
  return o;
}

shell::WindowOptions border_window_options() {
  shell::WindowOptions o = floating_options(border_window_label, "border", "Ombrel - 录制范围");
  o.click_through = true;
  o.ring_shape = frame_margin;
  return o;
}

void open_recording_window(const state::App& app, const shell::WindowOptions& options,
                           const recorder::MonitorInfo& display, const LocalFrame& frame, int level) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::Windows& windows = desktop->windows();
  shell::WindowOptions placed = options;
  placed.size = shell::Size{frame.width, frame.height};
  // A frame at x = 150 on a display whose origin is x = 1440 lands at 1590.
  placed.position = shell::Point{display.x + frame.x, display.y + frame.y};
  if (!windows.create(placed)) return;
  (void)windows.set_size(placed.label, *placed.size);
  (void)windows.set_position(placed.label, *placed.position);
  if (options.click_through) (void)windows.set_click_through(placed.label, true);
  ui::configure_overlay_window(app, placed.label, level);
  ui::order_front(app, placed.label);
}

void close_recbar_window(const state::App& app) { close_window(app, recbar_window_label); }
void close_border_window(const state::App& app) { close_window(app, border_window_label); }

}  // namespace session
