/*
 * Runs one real recording from start to saved file and judges it by whether the library grew. The
 * run counts the library, picks a display, starts, polls the phase until it is recording, sleeps
 * for the requested time, stops, polls until idle and counts again. The early failures and the
 * normal end alike write a report before they ask for the exit. Sleeping and polling block the
 * calling thread, so the event loop has to run on another.
 */
#include "session/selftest.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "base/json_util.h"
#include "base/log.h"
#include "library/library_list.h"
#include "recorder/display_list.h"
#include "session/rec_state.h"
#include "session/session_controls.h"
#include "session/start_recording.h"
#include "state/app_state.h"

namespace session {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds poll_step{10};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prunes the library under its lock (dropping entries whose files are gone):
// the count and the newest entry.
struct LibraryCount {
  std::size_t count = 0;
  std::optional<library::RecordingItem> newest;
};

// The lock covers just the pruning; the count and the newest entry are taken from the returned
// list afterwards. The list's first item is treated as the newest, and an empty list leaves
// `newest` unset.
LibraryCount count_library(state::AppState& state) {
  std::vector<library::RecordingItem> items;
  {
    auto lib = state.recordings.lock();
    items = library::prune_missing_recordings(*lib);
  }
  LibraryCount result;
  result.count = items.size();
  if (!items.empty()) result.newest = std::move(items.front());
  return result;
}

BeginRequest selftest_request(const recorder::MonitorInfo& display) {
  BeginRequest req;
  req.monitor_id = display.id;
  req.fps = 60;
  req.quality = "high";
  req.format = "mp4";
  req.system_audio = true;
  req.microphone = false;
  req.show_cursor = true;
  return req;
}

}  // namespace

nlohmann::json selftest_item_json(const library::RecordingItem& item) {
  // nlohmann::json keeps its keys sorted, which for these ASCII keys is
  // byte order.
  nlohmann::json value = nlohmann::json::object();
  value["codec"] = item.codec;
  value["createdAt"] = item.created_at;
  value["duration"] = item.duration;
  value["exports"] = item.exports;
  value["fps"] = item.fps;
  value["hasAudio"] = item.has_audio;
  value["height"] = item.height;
  value["id"] = item.id;
  value["name"] = item.name;
  value["output"] = item.output;
  value["path"] = item.path;
  value["size"] = item.size;
  value["thumb"] = item.thumb;
  value["width"] = item.width;
  return value;
}

void write_selftest_report(const state::App& app, const nlohmann::json& report) {
  const std::filesystem::path path = app.state().data_dir / "selftest.json";
  {
    // The inner scope closes the file, and so flushes it, before the result is logged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << base::dump_json(report, 2);
  }
  base::log::info("qelvar_lib::session", "自测结果: {}", base::dump_json(report));
}

void selftest_run(std::shared_ptr<state::App> app, std::uint64_t seconds, std::function<void(int)> request_exit) {
  // Shared by the early exits: the report holds just `error` and `ok`, and it is written before
  // the exit is requested.
  auto fail = [&](const std::string& error) {
    nlohmann::json report = nlohmann::json::object();
    report["error"] = error;
    report["ok"] = false;
    write_selftest_report(*app, report);
    request_exit(2);
  };
  state::AppState& state = app->state();
  // Pruned here as at the end, so entries whose files vanished earlier do not distort the
  // comparison.
  const std::size_t before = count_library(state).count;
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const std::vector<recorder::MonitorInfo> displays = recorder::list_displays(*app);
  if (displays.empty()) return fail("no monitor");
  const auto primary =
      std::find_if(displays.begin(), displays.end(), [](const recorder::MonitorInfo& d) { return d.primary; });
  // Falls back to the first display when none is marked primary; the list is known to be non-empty
  // here.
  const recorder::MonitorInfo& display = primary != displays.end() ? *primary : displays.front();

  const Clock::time_point t0 = Clock::now();
  if (auto started = start_recording(app, selftest_request(display)); !started) return fail(started.error());
  // The waits look at the phase every 10 ms (so the latencies are measured
  // to that step), for at most about 10 s and 60 s.
  for (int i = 0; i < 1000; ++i) {
    const RecPhase phase = current_phase(state);
    // Either phase ends the wait: recording means it started, idle that the start fell through.
    // The check after the loop turns idle, or any other phase left at the timeout, into a failure.
    if (phase == RecPhase::idle || phase == RecPhase::recording) break;
    std::this_thread::sleep_for(poll_step);
  }
  const double start_latency = seconds_since(t0);
  if (current_phase(state) != RecPhase::recording) return fail("recording did not start (permission?)");

  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Clock::time_point t1 = Clock::now();
  (void)session_stop(*app);
  // Running out of tries is not a failure by itself; the library count decides the result.
  for (int i = 0; i < 6000; ++i) {
    if (current_phase(state) == RecPhase::idle) break;
    std::this_thread::sleep_for(poll_step);
  }
  // Measured before the half-second pause below, so that pause is not part of the reported time.
  const double stop_to_saved = seconds_since(t1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const LibraryCount after = count_library(state);
  // With 4 entries before, 5 after gives true and exit code 0, while 4 after gives false and code
  // 2.
  const bool ok = before < after.count;
  nlohmann::json report = nlohmann::json::object();
  // Null when the library is empty. After a failed run this can be an older entry, so read it
  // together with `ok`.
  report["item"] = after.newest ? selftest_item_json(*after.newest) : nlohmann::json(nullptr);
  report["ok"] = ok;
  report["startLatency"] = start_latency;
  report["stopToSaved"] = stop_to_saved;
  write_selftest_report(*app, report);
  request_exit(ok ? 0 : 2);
}

}  // namespace session
