#pragma once
// The per-display windows: one region-selection overlay (`overlay-N`) or one
// screenshot window (`shot-N`) per display, N being the display's index, each
// covering its display exactly, undecorated, transparent and above
// everything else.
//
// Any thread but never with the screenshot-session lock held (open_overlays
// takes it for each display). The display listing may run the capture helper
// on the calling thread; window calls go through the shell to the main
// thread.
#include <string>
#include <string_view>

#include "state/app.h"
#include "recorder/monitor_info.h"
#include "shell/window_options.h"

namespace ui {

// What the window for `display` is built with: "{prefix}-{index}", the URL
// "index.html?view={view}&monitor={percent-encoded id}{extra_query}", the
// display's logical rectangle, level 1000, hidden until placed, focused when
// `focused`.
shell::WindowOptions display_window_options(const recorder::MonitorInfo& display, std::string_view prefix,
                                            std::string_view view, std::string_view extra_query,
                                            const std::string& title, bool focused);

// Lists the displays and the one under the pointer, then opens one window per
// display in list order; for the view `shot` only the displays the current
// screenshot froze. A window that cannot be built is logged ("创建遮罩窗口失败:
// {}") and skipped. Only the window on the display under the pointer takes
// the focus.
void open_overlays(const state::App& app, std::string_view prefix, std::string_view view,
                   std::string_view extra_query, const std::string& title);

// Destroys every window whose label begins with `prefix` ("overlay-");
// failures are ignored.
void close_windows_with_prefix(const state::App& app, std::string_view prefix);

}  // namespace ui
