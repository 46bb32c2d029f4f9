/*
 * Answers a screenshot window's questions about its frozen display. A monitor id picks the first
 * matching shot in the shared ShotSession; the context answer joins that shot's size and the
 * pending action with the display's geometry and windows, while the image answer reads the shot's
 * file. Both fail with the same text when no shot matches.
 */
#include "screenshot/shot_window_commands.h"

#include <algorithm>

#include "base/json_util.h"
#include "recorder/display_list.h"
#include "recorder/monitor_info_json.h"
#include "recorder/window_info_json.h"
#include "screenshot/file_errors.h"
#include "state/app_state.h"

namespace screenshot {

std::vector<recorder::WindowInfo> windows_in_monitor(const std::vector<recorder::WindowInfo>& windows,
                                                     const recorder::MonitorInfo& m) {
  std::vector<recorder::WindowInfo> kept;
  for (const recorder::WindowInfo& w : windows) {
    // With a display at x 1920 and a window at x 1800, 300 wide, 1920 < 2100 holds, so the window
    // is kept and its x becomes -120.
    if (!(m.x + m.width > w.x && w.y < m.y + m.height && m.x < w.x + w.width && m.y < w.y + w.height)) continue;
    recorder::WindowInfo moved = w;
    moved.x -= m.x;
    moved.y -= m.y;
    kept.push_back(std::move(moved));
  }
  return kept;
}

nlohmann::ordered_json serialize_shot_context(const ShotContext& c) {
  nlohmann::ordered_json out;
  out["monitor"] = recorder::serialize_monitor(c.monitor);
  out["width"] = c.width;
  out["height"] = c.height;
  out["windows"] = recorder::serialize_window_list(c.windows);
  out["mode"] = c.mode;
  return out;
}

shell::Result<ShotContext> shot_context(const state::App& app, const std::string& monitor_id) {
  // Held until the return, because `shot` points into the session's vector and the windows and
  // action must come from the same screenshot.
  auto session = app.state().shot_session.lock();
  auto shot = std::find_if(session->shots.begin(), session->shots.end(),
                           [&](const CapturedShot& s) { return s.monitor_id == monitor_id; });
  if (shot == session->shots.end()) return shell::fail("截图已结束");
  // The session lock comes before the display cache's (find_display takes it).
  std::optional<recorder::MonitorInfo> display = recorder::find_display(app, monitor_id);
  if (!display) return shell::fail("找不到显示器");
  ShotContext context;
  context.windows = windows_in_monitor(session->windows, *display);
  context.monitor = std::move(*display);
  context.width = shot->width;
  context.height = shot->height;
  context.mode = session->action;
  return context;
}

shell::Result<std::string> shot_image(const state::App& app, const std::string& monitor_id) {
  std::optional<std::string> path;
  {
    // Only the path is copied under the lock; the file is read after this block has released it.
    auto session = app.state().shot_session.lock();
    for (const CapturedShot& s : session->shots) {
      if (s.monitor_id == monitor_id) {
        // An empty path still counts as found, so it goes on to the file read.
        path = s.path;
        break;
      }
    }
  }
  if (!path) return shell::fail("截图已结束");
  std::string error;
  std::optional<std::string> bytes = read_file_or_error(*path, &error);
  if (!bytes) return shell::fail(error);
  return std::move(*bytes);
}

void shot_focus(const state::App& app, const std::string& monitor_id) {
  (void)app.emit_to_windows("shot://focus", base::dump_json(nlohmann::json(monitor_id)));
}

}  // namespace screenshot
