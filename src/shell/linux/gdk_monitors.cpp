/*
 * Reads monitors and the pointer from GDK's default display and turns GDK's logical units into
 * physical pixels by multiplying with the monitor's scale factor. Nothing is cached, so each call
 * sees the current layout.
 */
#include "shell/linux/gdk_monitors.h"

#include <gdk/gdk.h>

#include <algorithm>

namespace shell::gtk {
namespace {

Monitor describe(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  Monitor m;
  if (const char* model = gdk_monitor_get_model(monitor); model && *model) m.name = model;
  // Position and size take the same factor: a 1920 by 1080 area at x 1920 with scale 2 becomes
  // 3840 by 2160 at x 3840.
  m.x = area.x * scale;
  m.y = area.y * scale;
  // Clamped before the cast, since a negative width would wrap to a huge unsigned number.
  m.width = static_cast<std::uint32_t>(std::max(0, area.width) * scale);
  m.height = static_cast<std::uint32_t>(std::max(0, area.height) * scale);
  m.scale = scale;
  return m;
}

}  // namespace

std::optional<std::vector<Monitor>> GdkMonitors::list() {
  GdkDisplay* display = gdk_display_get_default();
  // No display gives nullopt, while a display without monitors gives an empty list.
  if (!display) return std::nullopt;
  const int count = gdk_display_get_n_monitors(display);
  std::vector<Monitor> monitors;
  monitors.reserve(static_cast<std::size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(describe(monitor));
  return monitors;
}

std::optional<Monitor> GdkMonitors::primary() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::optional<Point> GdkMonitors::pointer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!device) return std::nullopt;
  double x = 0, y = 0;
  gdk_device_get_position_double(device, nullptr, &x, &y);
  // The scale of the monitor under the pointer (the nearest one when it is
  // between monitors).
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
  const double scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
  // The fraction survives, as the truncated integers served just to find the monitor: x 100.5 at
  // scale 2 gives 201.
  return Point{x * scale, y * scale};
}

}  // namespace shell::gtk
