#pragma once
// The screenshot session's life: a trigger starts it (the repeat guard keeps
// one at a time), a worker thread freezes every display through the capture
// helper and opens one `shot-N` window per frozen display, and
// end_screenshot closes them, clears the session and removes the capture
// folder two seconds later.
//
// Locks: the ShotSession lock is taken only for short reads and updates,
// never while the helper runs, the geometry cache is locked or windows are
// opened or closed; when both are needed it comes before the display cache.
// Every function may be called from any thread; begin_screenshot never blocks
// on the capture.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "recorder/display_geometry.h"
#include "recorder/monitor_info.h"
#include "screenshot/shot_session.h"
#include "state/app.h"

namespace screenshot {

inline constexpr std::string_view log_target = "qelvar_lib::screenshot";

// The longest delay a trigger may ask for; larger ones are cut to it.
inline constexpr std::uint64_t max_delay_seconds = 60;
// How long the helper's `screenshot` may take from its start to its answer
// (its own grab deadlines are 3 s).
inline constexpr std::chrono::milliseconds capture_deadline{10000};
// How long the capture folder outlives its session.
inline constexpr std::chrono::milliseconds discard_delay{2000};

// Starts a session after `delay` seconds (cut to max_delay_seconds) with
// `action` ("", "ocr", "pin") as its pending action, unless one is capturing
// or has its windows open ("截图进行中，忽略重复触发").
void begin_screenshot(const std::shared_ptr<state::App>& app, std::uint64_t delay, const std::string& action);

// The worker's body (its own thread, one per started session).
void shot_capture_worker(const std::shared_ptr<state::App>& app, std::uint64_t delay);

// Ends the session: closes the shot windows, clears the state and hands the
// capture folder to a clean-up thread. Never fails.
void end_screenshot(const state::App& app);

// Destroys every window whose label begins with "shot-".
void close_shot_windows(const state::App& app);

// The clean-up thread's body: waits `delay`, then removes `folder`.
void discard_capture_files(std::filesystem::path folder, std::chrono::milliseconds delay = discard_delay);

// The pure steps of the worker, for tests.

// The display frames of the helper's `displays` (displayId, x, y,
// pointWidth, pointHeight; anything unreadable as 0), for the geometry cache.
std::vector<recorder::DisplayGeometry> geometry_from_helper(const nlohmann::json& displays);

// The helper's `displays` matched to the known displays by `displayId`, in
// the helper's order; entries with no match are left out.
std::vector<CapturedShot> shots_from_helper(const nlohmann::json& displays,
                                            const std::vector<recorder::MonitorInfo>& known);

// "permission_denied" when the text contains "权限", else "shot_failed".
std::string_view capture_error_code(std::string_view message);

// A duration as a number with its unit: "812ns", "3.5µs", "98.123ms", "1.25s".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace screenshot
