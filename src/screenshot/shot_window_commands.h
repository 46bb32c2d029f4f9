#pragma once
// What a screenshot window asks of its session, keyed by its display's
// monitor id: the facts to draw with, the frozen image, the focus among the
// windows, and cancelling. Any thread; the ShotSession lock is held only to
// read, and before the display cache when both are needed.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "recorder/monitor_info.h"
#include "recorder/window_info.h"
#include "shell/result.h"
#include "state/app.h"

namespace screenshot {

// The windows that overlap `monitor` (strictly: a shared edge is no
// overlap), in their order, moved into its coordinates and not clipped.
std::vector<recorder::WindowInfo> windows_in_monitor(const std::vector<recorder::WindowInfo>& windows,
                                                     const recorder::MonitorInfo& monitor);

struct ShotContext {
  recorder::MonitorInfo monitor;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<recorder::WindowInfo> windows;  // display-relative
  std::string mode;                            // the session's pending action
};

// {monitor, width, height, windows, mode} in that order.
nlohmann::ordered_json serialize_shot_context(const ShotContext& context);

// "截图已结束" when the session froze no image for the display; "找不到显示器"
// when the display is unknown even after a fresh listing.
shell::Result<ShotContext> shot_context(const state::App& app, const std::string& monitor_id);

// The frozen image file's bytes as the helper wrote them (BMP).
shell::Result<std::string> shot_image(const state::App& app, const std::string& monitor_id);

// Sends `shot://focus` with the id to every window; a failure is ignored.
void shot_focus(const state::App& app, const std::string& monitor_id);

}  // namespace screenshot
