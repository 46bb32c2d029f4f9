#pragma once
// The two windows that go with a running recording: the recording bar
// (`recbar`) and the frame around a recorded region (`border`), and where they
// are placed. The placement functions are pure; the window functions may be
// called from any thread (the shell carries the work to the main thread) with
// no lock of AppState held.
#include <optional>

#include "recorder/monitor_info.h"
#include "session/begin_request.h"
#include "shell/window_options.h"
#include "state/app.h"

namespace session {

inline constexpr const char* recbar_window_label = "recbar";
inline constexpr const char* border_window_label = "border";

// A frame in display-local logical points.
struct LocalFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LocalFrame&) const = default;
};

// Where the 300 × 64 bar goes for `rect` (none: the whole display or a
// window) on a display W × H: centred on the region and kept 8 points inside
// the display; 92 points above the bottom for a region that covers the
// display (within 2 points), else below the region, else above it, else
// inside it at its bottom.
LocalFrame recbar_frame(double display_width, double display_height, const std::optional<Rect>& rect);

// The frame window for `rect`, grown by 4 points on every side, when one is
// drawn: a region smaller than the display by more than one point in either
// direction, with `showBorder` on. Nothing otherwise.
std::optional<LocalFrame> border_frame(double display_width, double display_height, const std::optional<Rect>& rect,
                                       bool show_border);

// What the windows are built with (hidden, unfocused, undecorated,
// transparent, level 25; the frame passes every click through and, without a
// compositor, is shaped to its 4-point ring).
shell::WindowOptions recbar_window_options();
shell::WindowOptions border_window_options();

// Builds the window from `options`, places it at `frame` offset by the
// display's origin, sets its level and orders it to the front. A window that
// cannot be built is left out.
void open_recording_window(const state::App& app, const shell::WindowOptions& options,
                           const recorder::MonitorInfo& display, const LocalFrame& frame, int level);

// Close the window when it exists; failures are ignored.
void close_recbar_window(const state::App& app);
void close_border_window(const state::App& app);

}  // namespace session
