/*
 * Runs a screenshot session from trigger to clean-up. begin_screenshot marks the shared session
 * active and starts a detached worker, which waits out the delay, has the helper write the frozen
 * displays into a new folder, and matches its JSON answer to the known displays. Only then does
 * the worker store folder, shots and windows in the session and open the overlays. Failures in the
 * worker go through fail_capture, which ends the session before reporting, so a later trigger is
 * not held off by the failed one.
 */
#include "screenshot/shot_capture.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/file_names.h"
#include "base/log.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "recorder/display_geometry.h"
#include "recorder/display_list.h"
#include "recorder/run_helper.h"
#include "recorder/window_info_json.h"
#include "screenshot/file_errors.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "ui/display_windows.h"
#include "ui/toast_window.h"

namespace screenshot {

namespace {

using Clock = std::chrono::steady_clock;

bool any_shot_window(const state::App& app) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return false;
  const std::vector<std::string> labels = desktop->windows().labels();
  return std::any_of(labels.begin(), labels.end(), [](const std::string& l) { return l.starts_with("shot-"); });
}

// A non-negative whole number as unsigned, else 0.
std::uint64_t read_uint(const nlohmann::json& v) {
  // The unsigned test comes first because is_number_integer is true for unsigned values too, and
  // those above the int64 range would not survive the signed read. Fractions such as 3.5 fall
  // through to 0.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    return n < 0 ? 0 : std::uint64_t(n);
  }
  return 0;
}

// Clamps instead of truncating: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t read_u32(const nlohmann::json& v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(read_uint(v), UINT32_MAX));
}

// Returns a reference into `object`, or to a shared null when the key is absent or `object` is not
// an object, so lookups can be chained without checks. The object must outlive the reference; the
// worker keeps `run` alive for this.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

// The thread is detached and nobody joins it, so `body` must own what it uses: callers capture the
// app's shared_ptr or a folder by value, not references to locals.
template <class F>
bool start_thread(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    base::log::error(log_target, "无法创建线程: {}", e.what());
    return false;
  }
}

void fail_capture(const state::App& app, const std::string& message) {
  end_screenshot(app);
  app.report_error(capture_error_code(message), message);
}

}  // namespace

std::string_view capture_error_code(std::string_view message) {
  return message.find("权限") != std::string_view::npos ? "permission_denied" : "shot_failed";
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  const double ns = double(elapsed.count());
  auto with = [](double value, const char* unit) {
    // Six decimals are printed and the trailing zeros cut: 1,500,000 ns gives "1.500000", then
    // "1.5ms", and 2,000,000 ns gives "2ms". The decimal point stops the loop, so zeros of the
    // whole part stay.
    std::string text = fmt::format("{:.6f}", value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text + unit;
  };
  if (ns < 1e3) return fmt::format("{}ns", elapsed.count());
  if (ns < 1e6) return with(ns / 1e3, "µs");
  if (ns < 1e9) return with(ns / 1e6, "ms");
  return with(ns / 1e9, "s");
}

std::vector<recorder::DisplayGeometry> geometry_from_helper(const nlohmann::json& displays) {
  std::vector<recorder::DisplayGeometry> geometry;
  if (!displays.is_array()) return geometry;
  auto number = [](const nlohmann::json& v) { return v.is_number() ? v.get<double>() : 0.0; };
  for (const nlohmann::json& entry : displays) {
    // Keeps an entry for each element, even an unreadable one, which becomes a zero frame;
    // shots_from_helper drops unmatched entries instead.
    geometry.push_back({read_u32(member(entry, "displayId")), number(member(entry, "x")), number(member(entry, "y")),
                        number(member(entry, "pointWidth")), number(member(entry, "pointHeight"))});
  }
  return geometry;
}

std::vector<CapturedShot> shots_from_helper(const nlohmann::json& displays,
                                            const std::vector<recorder::MonitorInfo>& known) {
  std::vector<CapturedShot> shots;
  if (!displays.is_array()) return shots;
  for (const nlohmann::json& entry : displays) {
    const std::uint64_t id = read_uint(member(entry, "displayId"));
    // Monitors without a display_id cannot match. The helper's id is compared at its full 64 bits,
    // not clamped, so an oversized id does not turn into another display's.
    auto match = std::find_if(known.begin(), known.end(), [&](const recorder::MonitorInfo& m) {
      return m.display_id && std::uint64_t(*m.display_id) == id;
    });
    if (match == known.end()) continue;
    CapturedShot shot;
    shot.monitor_id = match->id;
    // An entry without a text path still yields a shot, with `path` left at its default.
    if (const nlohmann::json& path = member(entry, "path"); path.is_string()) shot.path = path.get<std::string>();
    shot.width = read_u32(member(entry, "width"));
    shot.height = read_u32(member(entry, "height"));
    shots.push_back(std::move(shot));
  }
  return shots;
}

void begin_screenshot(const std::shared_ptr<state::App>& app, std::uint64_t delay, const std::string& action) {
  delay = std::min(delay, max_delay_seconds);
  {
    auto session = app->state().shot_session.lock();
    // An active session without a capture_dir is still capturing, since the worker sets it only on
    // success. With one, the session counts as busy only while a shot window exists; a leftover
    // active flag with no windows does not block a new trigger.
    if (session->active && (!session->capture_dir || any_shot_window(*app))) {
      base::log::info(log_target, "截图进行中，忽略重复触发");
      return;
    }
    session->active = true;
    session->action = action;
  }
  // Started after the session lock is released, because end_screenshot takes the same lock. If no
  // thread can be created, the session is ended here, or the active flag would block later
  // triggers.
  if (!start_thread([app, delay] { shot_capture_worker(app, delay); })) end_screenshot(*app);
}

void shot_capture_worker(const std::shared_ptr<state::App>& app, std::uint64_t delay) {
  if (delay > 0) std::this_thread::sleep_for(std::chrono::seconds(delay));

  // Done after the delay and before the helper runs, since a toast still on screen could end up in
  // the frozen picture.
  ui::close_toast_window(*app);
  app->reset_before_capture();

  const auto t0 = Clock::now();
  const std::filesystem::path folder = app->state().data_dir / "shots" / base::new_uuid_v4();
  const auto t1 = Clock::now();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail_capture(*app, describe_fs_error("无法创建截图文件夹", folder, ec));

  const recorder::HelperResult run =
      recorder::run_helper({"screenshot", base::replace_invalid_utf8(folder.string())}, capture_deadline);
  if (!run.ok()) return fail_capture(*app, run.error);
  const nlohmann::json& answer = *run.value;

  const nlohmann::json& elapsed = member(answer, "elapsed");
  base::log::info(log_target, "截屏助手用时 {}（助手内部 {}ms）", format_elapsed(Clock::now() - t1),
                  elapsed.is_number() ? static_cast<long long>(elapsed.get<double>() * 1000) : 0LL);

  // Only a boolean true counts as success; a missing `ok`, null or the number 1 is a failure.
  if (const nlohmann::json& ok = member(answer, "ok"); !(ok.is_boolean() && ok.get<bool>())) {
    const nlohmann::json& message = member(answer, "message");
    return fail_capture(*app, message.is_string() ? message.get<std::string>() : "截屏失败");
  }

  const nlohmann::json& displays = member(answer, "displays");
  // An empty list leaves the cached geometry as it was.
  if (std::vector<recorder::DisplayGeometry> geometry = geometry_from_helper(displays); !geometry.empty()) {
    *recorder::lock_geometry_cache() = std::move(geometry);
  }
  const std::vector<recorder::MonitorInfo> known = recorder::list_displays(*app);
  std::vector<CapturedShot> shots = shots_from_helper(displays, known);
  // A missing or unreadable window list is not an error; the session just gets an empty one.
  std::vector<recorder::WindowInfo> windows =
      recorder::window_list_from_value(member(answer, "windows")).value_or(std::vector<recorder::WindowInfo>{});
  // Also reached when the helper did answer but none of its displays is known. The text contains
  // "权限", so capture_error_code reports it as permission_denied.
  if (shots.empty()) return fail_capture(*app, "截屏失败，请确认已授予屏幕录制权限");

  base::log::info(log_target, "截屏完成 {} 个屏幕，用时 {}", shots.size(), format_elapsed(Clock::now() - t0));
  {
    // The session is filled before the overlays open, so their pages find the shots, and the lock
    // is dropped before windows are touched.
    auto session = app->state().shot_session.lock();
    session->capture_dir = folder;
    session->shots = std::move(shots);
    session->windows = std::move(windows);
  }
  close_shot_windows(*app);
  ui::open_overlays(*app, "shot", "shot", "", "Ombrel - 截图");
}

void end_screenshot(const state::App& app) {
  base::log::info(log_target, "结束截图");
  close_shot_windows(app);
  std::optional<std::filesystem::path> folder;
  {
    auto session = app.state().shot_session.lock();
    session->active = false;
    session->action.clear();
    session->shots.clear();
    session->windows.clear();
    // Moving from an optional leaves it engaged with a moved-from path, so the reset is needed:
    // begin_screenshot tests whether capture_dir is set.
    folder = std::move(session->capture_dir);
    session->capture_dir.reset();
  }
  if (folder) start_thread([folder = std::move(*folder)] { discard_capture_files(folder); });
}

void close_shot_windows(const state::App& app) { ui::close_windows_with_prefix(app, "shot-"); }

void discard_capture_files(std::filesystem::path folder, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  (void)base::remove_dir_tree(folder);
}

}  // namespace screenshot
