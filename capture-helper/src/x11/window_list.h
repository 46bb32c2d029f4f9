#pragma once
// The windows a user can capture: top-level client windows with their titles,
// owning applications, process ids and bounds.
//
// Order: front to back. With a window manager (EWMH), from
// _NET_CLIENT_LIST_STACKING; without one, from XQueryTree of the root window.
// Windows that vanish while they are read are skipped (Xlib errors are
// trapped, see x_display.h). Pure functions over a Display*; use them on the
// thread that owns it.
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x11 {

struct WindowInfo {
  Window id = 0;     // the client window (the one the application made)
  Window frame = 0;  // its top-level ancestor: the manager's frame, or the client itself
  // Outer bounds in root-window pixels: the client area grown by the
  // decorations of _NET_FRAME_EXTENTS, else the frame window's geometry.
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;  // _NET_WM_NAME, else WM_NAME; "" when absent. Valid UTF-8.
  std::string app;    // WM_CLASS class, else its instance, else the process name; "" when unknown
  std::int32_t pid = 0;  // _NET_WM_PID, else the XRes client pid; 0 when unknown
  bool viewable = false;   // mapped and on screen (not minimised, not on another desktop)
  bool normal = false;     // a normal managed window: not a dock, desktop, menu, tooltip,
                           // notification, drag icon or override-redirect window
  double opacity = 1.0;    // _NET_WM_WINDOW_OPACITY, 0..1; 1 when unset
};

// The capturable windows: viewable, normal, more opaque than 0.05, at least 60
// by 40 logical points, and owned neither by this process nor by a process in
// `exclude_pids`, front to back. Empty when the connection is lost.
std::vector<WindowInfo> list_windows(Display* display, const std::vector<std::int32_t>& exclude_pids);

// One client window by id, unfiltered; empty when it does not exist (or
// vanishes while it is read) or the connection is lost.
std::optional<WindowInfo> find_window(Display* display, Window id);

// The ancestor of `w` whose parent is the root window (the window manager's
// frame of a client); 0 when `w` is gone.
Window top_level_window(Display* d, Window w);

}  // namespace x11
