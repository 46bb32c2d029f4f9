/*
 * Joins the monitors the desktop reports with the display ids of the capture helper. A listing
 * asks the desktop first, because the geometry cache can only be judged against the monitors just
 * read, then takes the geometry from that cache or a helper run, and stores the joined list in
 * display_cache. A lookup by id tries that stored list before listing again, while the pointer
 * lookup lists afresh each time.
 */
#include "recorder/display_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "recorder/run_helper.h"
#include "shell/main_thread.h"
#include "state/app_state.h"

namespace recorder {

namespace {

// How long a listing off the main thread waits for the desktop's answer
// before it counts the monitors as unknown.
constexpr auto shell_query_timeout = std::chrono::seconds(10);

struct DesktopMonitors {
  std::optional<ShellMonitor> primary;
  std::vector<ShellMonitor> monitors;  // empty when they could not be listed
};

// Reads both values in one main-thread task, so the primary and the list belong together. Without
// an installed source or a timely answer the result is empty, and so is the listing built from it.
DesktopMonitors ask_desktop_for_monitors() {
  auto source = installed_monitor_source();
  if (!source) return {};
  auto answer = shell::run_on_main_wait_for(
      [source] {
        DesktopMonitors m;
        m.primary = source->primary_monitor();
        m.monitors = source->monitors().value_or(std::vector<ShellMonitor>{});
        return m;
      },
      shell_query_timeout);
  return answer ? std::move(*answer) : DesktopMonitors{};
}

std::optional<PointerPosition> ask_desktop_for_pointer() {
  auto source = installed_monitor_source();
  if (!source) return std::nullopt;
  // The outer optional is empty when no answer came in time, the inner one when the pointer's
  // position is unknown; both end as nullopt.
  auto answer = shell::run_on_main_wait_for([source] { return source->pointer_position(); }, shell_query_timeout);
  return answer ? *answer : std::nullopt;
}

double logical_x(const ShellMonitor& m) { return m.x / m.scale; }
double logical_y(const ShellMonitor& m) { return m.y / m.scale; }

// Allows for rounding: x 2560 at scale 1.5 becomes about 1706.67 and still meets a helper origin
// of 1707. A difference of exactly 2 no longer counts.
bool same_origin(const DisplayGeometry& g, double x, double y) {
  return std::abs(g.x - x) < 2.0 && std::abs(g.y - y) < 2.0;
}

const DisplayGeometry* geometry_at(const std::vector<DisplayGeometry>& geometry, double x, double y) {
  const auto it = std::find_if(geometry.begin(), geometry.end(),
                               [&](const DisplayGeometry& g) { return same_origin(g, x, y); });
  return it == geometry.end() ? nullptr : &*it;
}

// The helper's geometry for `monitors`: the cached list when it covers them,
// else a fresh helper answer, which then becomes the cache. When the helper
// fails or lists no display, the cached list (possibly empty) is used as it
// is, so the displays it knows keep their ids.
std::vector<DisplayGeometry> current_geometry(const std::vector<ShellMonitor>& monitors) {
  {
    // The inner block frees the lock before the helper runs; the list is copied out while it is
    // still held.
    auto cache = lock_geometry_cache();
    if (geometry_matches(monitors, *cache)) return *cache;
  }
  const HelperResult answer = run_helper({"displays"});
  std::vector<DisplayGeometry> fresh = answer.ok() ? geometry_list_from_value(*answer.value) : std::vector<DisplayGeometry>{};
  auto cache = lock_geometry_cache();
  if (fresh.empty()) return *cache;
  *cache = fresh;
  return fresh;
}

}  // namespace

bool geometry_matches(const std::vector<ShellMonitor>& monitors, const std::vector<DisplayGeometry>& geometry) {
  if (geometry.empty()) return false;
  // Checks one way only: a cached entry without a monitor does not spoil the match, and with no
  // monitors at all a filled cache matches, so no helper runs.
  return std::all_of(monitors.begin(), monitors.end(), [&](const ShellMonitor& m) {
    return geometry_at(geometry, logical_x(m), logical_y(m)) != nullptr;
  });
}

std::vector<MonitorInfo> join_monitors(const std::vector<ShellMonitor>& monitors,
                                       const std::optional<ShellMonitor>& primary,
                                       const std::vector<DisplayGeometry>& geometry) {
  std::vector<MonitorInfo> list;
  list.reserve(monitors.size());
  for (std::size_t k = 0; k < monitors.size(); ++k) {
    const ShellMonitor& m = monitors[k];
    MonitorInfo info;
    info.index = k;
    info.name = m.name ? *m.name : fmt::format("显示器 {}", k + 1);
    // The physical origin keeps monitors of the same name apart when they stand in different
    // places; a monitor that is moved gets a new id.
    info.id = fmt::format("{}@{},{}", info.name, m.x, m.y);
    info.scale = m.scale;
    info.phys_x = m.x;
    info.phys_y = m.y;
    info.phys_width = m.width;
    info.phys_height = m.height;
    info.x = logical_x(m);
    info.y = logical_y(m);
    info.width = m.width / m.scale;
    info.height = m.height / m.scale;
    // A known primary whose origin matches no monitor leaves each flag false; pick_display_under
    // then falls back to the first display.
    info.primary = primary ? (m.x == primary->x && m.y == primary->y) : k == 0;
    if (const DisplayGeometry* g = geometry_at(geometry, info.x, info.y))
      info.display_id = g->id;
    else if (k < geometry.size())
      info.display_id = geometry[k].id;
    list.push_back(std::move(info));
  }
  return list;
}

std::optional<MonitorInfo> pick_display_under(const std::vector<MonitorInfo>& displays,
                                              const std::optional<PointerPosition>& pointer) {
  if (pointer) {
    for (const MonitorInfo& d : displays) {
      const double left = d.phys_x, top = d.phys_y;
      // Right and bottom edges are excluded: with displays at x 0 and 1920, both 1920 wide, a
      // pointer at 1920 belongs to the second.
      if (left <= pointer->x && pointer->x < left + d.phys_width && top <= pointer->y &&
          pointer->y < top + d.phys_height)
        return d;
    }
  }
  const auto primary = std::find_if(displays.begin(), displays.end(), [](const MonitorInfo& d) { return d.primary; });
  if (primary != displays.end()) return *primary;
  if (!displays.empty()) return displays.front();
  return std::nullopt;
}

std::vector<MonitorInfo> list_displays(const state::App& app) {
  const DesktopMonitors desktop = ask_desktop_for_monitors();
  const std::vector<DisplayGeometry> geometry = current_geometry(desktop.monitors);
  std::vector<MonitorInfo> list = join_monitors(desktop.monitors, desktop.primary, geometry);
  *app.state().display_cache.lock() = list;
  return list;
}

std::optional<MonitorInfo> find_display(const state::App& app, std::string_view id) {
  auto with_id = [id](const std::vector<MonitorInfo>& list) -> std::optional<MonitorInfo> {
    const auto it = std::find_if(list.begin(), list.end(), [id](const MonitorInfo& m) { return m.id == id; });
    if (it == list.end()) return std::nullopt;
    return *it;
  };
  // The lock is a temporary that ends with this condition's initialiser, before list_displays
  // locks the same cache.
  if (auto cached = with_id(*app.state().display_cache.lock())) return cached;
  return with_id(list_displays(app));
}

std::optional<MonitorInfo> display_under_cursor(const state::App& app) {
  const std::vector<MonitorInfo> displays = list_displays(app);
  // Asked after the listing, so a slow helper run does not make the position stale.
  return pick_display_under(displays, ask_desktop_for_pointer());
}

}  // namespace recorder
