#pragma once
// The monitors of the X screen, from RandR 1.5 (XRRGetMonitors), which also
// lists monitors made with `xrandr --setmonitor`.
//
// Units: pixels are root-window coordinates. Logical points are pixels divided
// by the desktop scale, read as GDK reads it (the main program's toolkit), so
// both sides agree on points: GDK_SCALE when set (a whole number, 1 when not
// positive), else the XSETTINGS Gdk/WindowScalingFactor, else 1.
//
// Pure functions over a Display*; use them on the thread that owns it.
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x11 {

struct Monitor {
  // Stable for the life of the X server and equal in every listing: the atom
  // of the RandR monitor's name (an automatic monitor is named after its
  // output). The `id` of `displays`, the number in `display-<id>.bmp` and the
  // `displayId` of a recording configuration.
  std::uint32_t id = 0;
  // The name of the monitor's first output; the monitor's own name when it
  // has no output (`xrandr --setmonitor NAME geometry none`). Valid UTF-8.
  std::string name;
  // The main monitor: RandR's primary one; when RandR marks none, the one at
  // the root window's origin, else the first. Exactly one per listing.
  bool primary = false;
  int x = 0, y = 0;           // origin, pixels
  int width = 0, height = 0;  // size, pixels
  double scale = 1.0;         // pixels per logical point

  double point_x() const { return x / scale; }
  double point_y() const { return y / scale; }
  double point_width() const { return width / scale; }
  double point_height() const { return height / scale; }
};

// Pixels per logical point for the whole desktop.
double desktop_scale(Display* display);

// Every active monitor, in RandR's order. Empty when the request fails or the
// connection is lost. Without RandR 1.5, or when it lists no monitor at all,
// the whole root window is one monitor named "screen".
std::vector<Monitor> list_monitors(Display* display);

// The monitor with this id in a fresh listing.
std::optional<Monitor> find_monitor(Display* display, std::uint32_t id);

}  // namespace x11
