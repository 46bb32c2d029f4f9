#pragma once
// The display list: the desktop's monitors (MonitorSource) joined with the
// capture helper's display ids, one MonitorInfo per monitor in the desktop's
// order. The last list is kept in AppState's display_cache; the helper's
// geometry in the process-wide cache of display_geometry.h, so the helper runs
// only when the arrangement has changed.
//
// Any thread may call these. The monitor and pointer queries run on the main
// thread (inline when called there; otherwise the call waits for it), so a
// thread the main thread is waiting for must not call them. When the geometry
// cache does not match, the calling thread runs the helper and waits for it.
// Neither cache is held while the helper runs or the desktop is asked, and
// the two are never held together.
#include <optional>
#include <string_view>
#include <vector>

#include "state/app.h"
#include "recorder/display_geometry.h"
#include "recorder/monitor_info.h"
#include "recorder/monitor_source.h"

namespace recorder {

// The current displays, built afresh and stored in display_cache. Never
// fails: with no monitors known the list is empty. Start-up's warm-up call
// uses it to fill both caches.
std::vector<MonitorInfo> list_displays(const state::App& app);

// The display whose id equals `id` byte for byte: from display_cache, else
// from one fresh listing; nothing when it is still unknown.
std::optional<MonitorInfo> find_display(const state::App& app, std::string_view id);

// The display under the mouse pointer (its physical rectangle, left and top
// edges included), else the primary one, else the first; nothing only when
// there is no display. Lists the displays afresh.
std::optional<MonitorInfo> display_under_cursor(const state::App& app);

// The pure steps behind the calls above, for tests.

// True when the cache has entries and every monitor's logical origin lies
// within 2 points (in x and in y) of one of them.
bool geometry_matches(const std::vector<ShellMonitor>& monitors, const std::vector<DisplayGeometry>& geometry);

// One MonitorInfo per monitor: name (else "显示器 {k+1}"), id, logical
// geometry, primary flag (the first monitor when `primary` is unknown) and the
// helper's display id (the entry at the same origin, else the entry at the
// same index, else none).
std::vector<MonitorInfo> join_monitors(const std::vector<ShellMonitor>& monitors,
                                       const std::optional<ShellMonitor>& primary,
                                       const std::vector<DisplayGeometry>& geometry);

// The display that holds `pointer`, else the primary, else the first.
std::optional<MonitorInfo> pick_display_under(const std::vector<MonitorInfo>& displays,
                                              const std::optional<PointerPosition>& pointer);

}  // namespace recorder
