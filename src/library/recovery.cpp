/*
 * Finds raw movies left in the `raw` folder and turns them into library items. The same listing
 * gives the pages their count and a recovery its work, so both apply one filter. A recovery claims
 * a process-wide flag, then probes each movie and finalizes it with the probed values; one that
 * fails is logged and the loop moves on. Session state is copied out under a short lock, so this
 * code does not hold that lock while probing or finalizing.
 */
#include "library/recovery.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/utf8.h"
#include "ffmpeg/run_ffprobe.h"
#include "library/finalize_raw_recording.h"
#include "library/library_list.h"
#include "state/app.h"
#include "state/app_state.h"

namespace library {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "qelvar_lib::commands";

// Set while a recovery runs.
std::atomic<bool> recovery_running{false};

// The file name of the raw movie the session is recording (or finishing)
// now, when there is one; and whether the session is idle.
struct SessionView {
  std::optional<std::string> live_raw_name;
  bool idle = true;
};

// The lock ends with this function, so the caller gets a snapshot that can be out of date by the
// time it is used.
SessionView look_at_session(state::AppState& state) {
  auto session = state.session.lock();
  SessionView view;
  view.idle = session->phase == session::RecPhase::idle;
  if (session->session_record) view.live_raw_name = session->session_record->recording_id + ".mov";
  return view;
}

}  // namespace

bool is_pending_raw_recording(const fs::path& path) {
  if (path.extension().string() != ".mov") return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 4096;
}

std::vector<fs::path> list_raw_recordings(const state::App& app) {
  const fs::path folder = app.state().data_dir / "raw";
  const SessionView session = look_at_session(app.state());
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = folder / it->path().filename();
    // Matched by name, because the live movie lies in the same folder and can already be large
    // enough to pass the size test.
    if (session.live_raw_name && path.filename() == *session.live_raw_name) continue;
    if (is_pending_raw_recording(path)) found.push_back(path);
  }
  return found;
}

std::uint32_t recovered_fps(double fps) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, where
  // its conversion is undefined.
  if (std::isnan(fps)) return 0;
  const double rounded = std::round(fps);
  if (rounded <= 0) return 0;
  // Tested before the cast, since converting a double beyond the target's range is undefined.
  // Ordinary rates pass through: 29.97 gives 30, while 0.4 has already left as 0.
  if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

std::uint32_t recover_recordings_task(const std::shared_ptr<state::App>& app) {
  std::uint32_t count = 0;
  bool expected = false;
  // Only the call that turns false into true enters; one that loses skips the work but still sends
  // the event at the end.
  if (recovery_running.compare_exchange_strong(expected, true)) {
    // Clears the flag on every way out of this block, exceptions included. It is declared after
    // the claim, so a call that lost cannot release the winner's flag.
    struct Done {
      ~Done() { recovery_running = false; }
    } done;
    if (look_at_session(app->state()).idle) {
      for (const fs::path& path : list_raw_recordings(*app)) {
        // A recording that started meanwhile keeps its own movie.
        const SessionView session = look_at_session(app->state());
        // The list may be old by now, so the session is checked again before each movie. Leaving
        // the loop keeps the count so far, and the remaining movies stay pending for a later call.
        if (!session.idle) break;
        const std::string text = base::replace_invalid_utf8(path.string());
        const auto probe = ffmpeg::run_ffprobe(path.string(), false);
        if (!probe) {
          base::log::warn(log_target, "恢复 {} 失败: {}", text, probe.error());
          continue;
        }
        const ffmpeg::MediaInfo& info = probe.value();
        // Any probed codec other than "hevc" is passed on as "h264".
        const std::string codec = info.video_codec == "hevc" ? "hevc" : "h264";
        const auto item = finalize_raw_recording(app, path.string(), info.width, info.height, info.duration,
                                                 recovered_fps(info.fps), codec, std::nullopt);
        if (item)
          ++count;
        else
          base::log::warn(log_target, "恢复 {} 失败: {}", text, item.error());
      }
    }
  }
  emit_library_changed(*app);
  return count;
}

shell::IpcAnswer pending_recoveries_command(const commands::CommandContext& ctx) {
  return commands::reply_value(nlohmann::json(list_raw_recordings(*ctx.app).size()));
}

shell::IpcAnswer recover_recordings_command(const commands::CommandContext& ctx) {
  return commands::reply_value(nlohmann::json(recover_recordings_task(ctx.app)));
}

}  // namespace library
