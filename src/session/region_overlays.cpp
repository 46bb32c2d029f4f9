/*
 * Keeps a window per display ready and turns a selection into a numbered request for the pages.
 * Preparing compares the wanted windows with the recorded geometries, destroys what no longer fits
 * and builds the rest. Opening prepares first, then stores the request and sends it; closing
 * clears the request and hides the windows. The request, the window records and the remake flag
 * live in the session under its lock, which is released before windows are touched. Destroying
 * sets that flag, and the next change to idle uses it to build the windows again.
 */
#include "session/region_overlays.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "base/json_util.h"
#include "base/task_pool.h"
#include "base/log.h"
#include "recorder/display_list.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "ui/display_windows.h"
#include "ui/window_level.h"

namespace session {

namespace {

constexpr const char* kTarget = "qelvar_lib::session";
constexpr std::string_view overlay_prefix = "overlay-";

// The text must keep starting with overlay_prefix, because overlay_labels finds the windows by
// that prefix.
std::string overlay_label(const recorder::MonitorInfo& display) { return fmt::format("overlay-{}", display.index); }

// What an overlay was made for: its page's display and the window's rectangle.
std::string geometry_of(const recorder::MonitorInfo& display) {
  // Compared as a whole string, so a change in one part is enough to re-make the window. The id is
  // included because the label carries just the index, which another display may take over.
  return fmt::format("{} {},{} {}x{} @{}", display.id, display.x, display.y, display.width, display.height,
                     display.scale);
}

// Returns a list of its own, so callers can destroy windows while they walk it.
std::vector<std::string> overlay_labels(shell::Windows& windows) {
  std::vector<std::string> found;
  for (const std::string& label : windows.labels())
    if (label.starts_with(overlay_prefix)) found.push_back(label);
  return found;
}

// On the main thread only, so that two callers never make the same windows.
void prepare_on_main(const state::App& app, const std::vector<recorder::MonitorInfo>& displays) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::Windows& windows = desktop->windows();

  std::map<std::string, std::string> wanted;
  for (const recorder::MonitorInfo& display : displays) wanted[overlay_label(display)] = geometry_of(display);
  // A copy: the lock lasts for this statement, and the slow window work below runs without it.
  std::map<std::string, std::string> made = app.state().session.lock()->overlay_windows;

  for (const std::string& label : overlay_labels(windows)) {
    const auto want = wanted.find(label);
    const auto have = made.find(label);
    // A window survives when its display is still listed and its recorded geometry is unchanged.
    // One with no record is destroyed too, since nothing tells what it was made for.
    if (want != wanted.end() && have != made.end() && want->second == have->second) continue;
    (void)windows.destroy(label);
    made.erase(label);
  }
  // Drops records whose window has disappeared by other means; otherwise the loop below would take
  // the overlay for present and skip it.
  for (auto it = made.begin(); it != made.end();) it = windows.exists(it->first) ? std::next(it) : made.erase(it);

  for (const recorder::MonitorInfo& display : displays) {
    const std::string label = overlay_label(display);
    if (made.contains(label)) continue;
    shell::WindowOptions options =
        ui::display_window_options(display, "overlay", "overlay", "", "Ombrel - 选择区域", false);
    // Shown once unseen, so that the first selection opens as fast as the rest.
    options.warm_up = true;
    // A failed window stays out of `made`, so the next preparation tries it again while the other
    // displays get theirs.
    if (auto created = windows.create(options); !created) {
      base::log::error("qelvar_lib::ui", "创建遮罩窗口失败: {}", created.error());
      continue;
    }
    (void)windows.set_size(label, shell::Size{display.width, display.height});
    (void)windows.set_position(label, shell::Point{display.x, display.y});
    ui::configure_overlay_window(app, label, ui::overlay_window_level);
    made[label] = geometry_of(display);
  }
  app.state().session.lock()->overlay_windows = std::move(made);
}

void prepare(const state::App& app, const std::vector<recorder::MonitorInfo>& displays) {
  // On the main thread the work is done in place, not posted and waited for; other threads wait up
  // to ten seconds.
  if (shell::is_main_thread()) return prepare_on_main(app, displays);
  (void)shell::run_on_main_wait([&] { prepare_on_main(app, displays); }, std::chrono::seconds(10));
}

nlohmann::json request_json(const OverlayRequest& request, std::string_view label) {
  nlohmann::json out = nlohmann::json::object();
  out["selection"] = request.selection;
  out["mode"] = request.mode;
  out["preset"] = request.preset.empty() ? nlohmann::json(nullptr) : nlohmann::json(request.preset);
  // Worked out per label, so the one stored request gives each page its own answer.
  out["focus"] = request.focus_label == label;
  return out;
}

}  // namespace

void prepare_region_overlays(const state::App& app) { prepare(app, recorder::list_displays(app)); }

void open_region_overlays(const state::App& app, std::string_view mode, std::string_view preset) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  const std::vector<recorder::MonitorInfo> displays = recorder::list_displays(app);
  const std::optional<recorder::MonitorInfo> under_pointer = recorder::display_under_cursor(app);
  prepare(app, displays);

  OverlayRequest request;
  std::vector<std::string> labels;
  {
    auto session = app.state().session.lock();
    // Incremented under the lock, so two openings cannot share a number.
    request.selection = ++session->selections;
    request.mode = std::string(mode);
    request.preset = std::string(preset);
    if (under_pointer) request.focus_label = overlay_label(*under_pointer);
    session->overlay_request = request;
    // The labels are copied so that the events can be sent after the lock is released.
    for (const auto& [label, _] : session->overlay_windows) labels.push_back(label);
  }
  for (const std::string& label : labels)
    (void)desktop->windows().emit_to(label, "overlay://open", base::dump_json(request_json(request, label)));
  base::log::info(kTarget, "selection {} opened", request.selection);
}

void close_region_overlays(const state::App& app) {
  // Stays empty when no selection was open; the windows are then still hidden, but no close event
  // is sent.
  std::optional<std::uint64_t> ended;
  {
    auto session = app.state().session.lock();
    if (session->overlay_request) ended = session->overlay_request->selection;
    // Cleared before the windows are hidden, so a page that asks meanwhile gets null and not the
    // finished selection.
    session->overlay_request.reset();
  }
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::Windows& windows = desktop->windows();
  bool hid = false;
  for (const std::string& label : overlay_labels(windows)) {
    // A visibility query that fails counts as hidden.
    if (windows.is_visible(label).value_or(false)) {
      (void)windows.hide(label);
      hid = true;
    }
    // The doubled braces are literal ones for fmt: selection 7 is sent as {"selection":7}.
    if (ended) (void)windows.emit_to(label, "overlay://close", fmt::format(R"({{"selection":{}}})", *ended));
  }
  // Stamped when at least one window was really hidden, so closing with nothing on screen leaves
  // the earlier time in place.
  if (hid) app.state().session.lock()->overlays_hidden_at = std::chrono::steady_clock::now();
}

void destroy_region_overlays(const state::App& app) {
  {
    auto session = app.state().session.lock();
    session->overlay_request.reset();
    session->overlay_windows.clear();
    // set_phase takes this flag on the change to idle and passes it to
    // remake_region_overlays_if_pending.
    session->overlays_remake_pending = true;
  }
  if (shell::Shell* desktop = app.shell())
    for (const std::string& label : overlay_labels(desktop->windows())) (void)desktop->windows().destroy(label);
}

void prepare_region_overlays_soon(const std::shared_ptr<state::App>& app) {
  // Held weakly: an application that has gone by then (with its desktop)
  // is left alone.
  std::weak_ptr<state::App> weak = app;
  base::blocking_pool().post([weak] {
    std::vector<recorder::MonitorInfo> displays;
    if (auto a = weak.lock())
      displays = recorder::list_displays(*a);
    else
      return;
    shell::run_on_main([weak, displays = std::move(displays)] {
      // The application can go away between the two tasks, so it is looked up again. This already
      // runs on the main thread, hence the direct call.
      if (auto a = weak.lock()) prepare_on_main(*a, displays);
    });
  });
}

void remake_region_overlays_if_pending(bool pending) {
  if (!pending) return;
  // The posted work needs a shared owner to watch, which a caller with a plain App reference
  // cannot give; without an installed application nothing is made.
  if (const std::shared_ptr<state::App> app = state::installed_app()) prepare_region_overlays_soon(app);
}

nlohmann::json overlay_request_json(const state::App& app, std::string_view label) {
  auto session = app.state().session.lock();
  // A label that is not a recorded overlay gets null as well, even while a selection is open.
  if (!session->overlay_request || !session->overlay_windows.contains(std::string(label))) return nullptr;
  return request_json(*session->overlay_request, label);
}

shell::IpcAnswer overlay_request_command(const commands::CommandContext& ctx) {
  return commands::reply_value(overlay_request_json(*ctx.app, ctx.window_label));
}

}  // namespace session
