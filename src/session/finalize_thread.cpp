/*
 * Completes a stopped recording and shows the user the result. finalize_thread_body has the
 * library turn the raw movie into an item, sets the session idle, and either reports the failure
 * or announces the item. The announcement tells the pages first, then follows the user's setting,
 * with the post-capture card as the fallback. The session's record is passed along because it also
 * names the display for the card.
 */
#include "session/finalize_thread.h"

#include <fmt/format.h>

#include "library/finalize_raw_recording.h"
#include "library/library_file.h"
#include "recorder/display_list.h"
#include "session/rec_state.h"
#include "session/report_error.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "ui/editor_window.h"
#include "ui/toast_window.h"
#include "ui/window_events.h"
#include "ui/window_level.h"
#include "ui/window_url.h"

namespace session {

namespace {

constexpr double card_width = 320;
constexpr double card_height = 262;

}  // namespace

shell::WindowOptions toast_window_options(const library::RecordingItem& item, const recorder::MonitorInfo& display) {
  shell::WindowOptions o;
  o.label = ui::toast_window_label;
  o.url = ui::window_url("toast", "&id=" + ui::percent_encode(item.id));
  o.title = "Ombrel - 录制完成";
  o.size = shell::Size{card_width, card_height};
  // Measured from the display's own origin: on a 1920 × 1080 display at (1920, 0) the card goes to
  // x 1920 + 1920 - 320 - 12 = 3508 and y 1080 - 262 - 92 = 726.
  o.position = shell::Point{display.x + display.width - card_width - 12, display.y + display.height - card_height - 92};
  o.decorations = false;
  o.resizable = false;
  o.transparent = true;
  o.visible = false;  // made visible by order_front once placed
  o.focus = false;
  o.accept_first_click = true;
  o.panel_shape = shell::WindowOptions::PanelShape{8, 8, 8, 8, 18};  // the card
  ui::apply_window_level(o, ui::floating_window_level);
  return o;
}

void show_post_capture_card(const state::App& app, const library::RecordingItem& item,
                            const recorder::MonitorInfo& display) {
  // Each card uses the same label, so the earlier one is closed before a new one is created.
  ui::close_toast_window(app);
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  const shell::WindowOptions options = toast_window_options(item, display);
  shell::Windows& windows = desktop->windows();
  if (!windows.create(options)) return;
  (void)windows.set_size(options.label, *options.size);
  (void)windows.set_position(options.label, *options.position);
  ui::configure_overlay_window(app, options.label, ui::floating_window_level);
  // Comes last because the window was created hidden; by now its size, position and level have
  // been requested.
  ui::order_front(app, options.label);
}

void finalize_thread_body(const std::shared_ptr<state::App>& app, std::optional<SessionRecord> record,
                          const std::string& raw_path, const std::string& codec, double duration,
                          std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  shell::Result<library::RecordingItem> finished =
      library::finalize_raw_recording(app, raw_path, width, height, duration, fps, codec, record);
  // Set before the result is checked, so a failed save also returns the session to idle, and
  // before the announcement, so the pages hear of the finished item after the phase change.
  set_phase(*app, RecPhase::idle);
  if (!finished) {
    report_error(*app, "finalize_failed", fmt::format("保存录制失败：{}", finished.error()));
    return;
  }
  announce_finished_recording(*app, finished.value(), record);
}

void announce_finished_recording(const state::App& app, const library::RecordingItem& item,
                                 const std::optional<SessionRecord>& record) {
  (void)ui::emit_to_windows(app, "rec://finished", library::serialize_recording_item(item));

  // The setting is copied, so its read lock ends with this statement and is not held during the
  // window work below.
  const std::string after = app.state().user_settings.read()->after_record;
  if (after == "none") return;
  if (after == "editor") {
    ui::open_editor_window(app, item.id);
    return;
  }
  if (after == "reveal") {
    if (const state::DesktopUse desktop = app.desktop()) desktop->opener().reveal_path(item.output, [](shell::Outcome) {});
    return;
  }
  // Closed here as well as in show_post_capture_card, so an old card goes away even when no
  // display is found for the new one.
  ui::close_toast_window(app);
  std::optional<recorder::MonitorInfo> display;
  if (record) {
    display = record->monitor;
  } else {
    // Without a record the recorded display is not known, so the pointer's display stands in; if
    // that gives nothing, no card is shown.
    display = recorder::display_under_cursor(app);
  }
  if (display) show_post_capture_card(app, item, *display);
}

}  // namespace session
