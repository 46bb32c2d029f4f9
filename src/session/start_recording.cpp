/*
 * Turns a request into a running helper process. start_recording finds the display, saves the
 * settings, commits the session under its lock, spawns the helper and stores the control object,
 * then leaves a detached watch_start thread to end a start that gets no answer. The lock is let go
 * between these steps, so roll_back, watch_start and the storing of the control compare the
 * recording id to learn whether the session is still theirs. Control objects are moved out under
 * the lock and destroyed after it is released.
 */
#include "session/start_recording.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "base/child_process.h"
#include "base/log.h"
#include "base/uuid.h"
#include "recorder/display_list.h"
#include "recorder/helper_path.h"
#include "recorder/helper_recorder_control.h"
#include "session/capture_events.h"
#include "session/rec_state.h"
#include "session/recording_config.h"
#include "session/report_error.h"
#include "state/app_state.h"
#include "session/region_overlays.h"

namespace session {

namespace {

constexpr std::string_view log_target = "qelvar_lib::session";
constexpr const char* busy_text = "正在录制中";
constexpr const char* no_display_text = "找不到显示器，请重新选择";
constexpr const char* no_helper_text = "无法启动录制助手";

// Each watch_start reads this once as its thread begins, so a new limit does not move a deadline
// that is already running.
std::atomic<std::chrono::milliseconds::rep> start_timeout_ms{default_start_timeout.count()};

// Undoes a committed start, when the session is still this one.
void roll_back(const state::App& app, const std::string& recording_id) {
  // Declared outside the block so that the control object is destroyed after the lock is released:
  // stopping and reaping a child must not hold up others who wait for the session.
  std::unique_ptr<recorder::RecorderControl> released;
  {
    auto session = app.state().session.lock();
    if (!session->session_record || session->session_record->recording_id != recording_id) return;
    session->session_record.reset();
    released = std::move(session->control);
    session->stop_requested = false;
  }
  set_phase(app, RecPhase::idle);
}

void store_settings(state::AppState& state, const BeginRequest& req, const recorder::MonitorInfo& display) {
  {
    auto settings = state.user_settings.write();
    settings->fps = req.fps;
    settings->quality = req.quality;
    settings->format = req.format;
    settings->system_audio = req.system_audio;
    settings->microphone = req.microphone;
    settings->show_cursor = req.show_cursor;
    // The region is remembered only when the request has one and the setting asks for it;
    // otherwise the earlier last_region stays.
    if (req.rect && settings->remember_region)
      settings->last_region = state::SavedRegion{display.id, req.rect->x, req.rect->y, req.rect->width, req.rect->height};
  }
  state::persist_settings(state);
}

// Ends the process when a thread cannot be created. As it never returns, the catch blocks that
// call it need no rollback or error result.
[[noreturn]] void no_thread(const char* what) {
  base::log::error(log_target, "failed to spawn thread: {}", what);
  std::abort();
}

// Gives up on a helper that has not reported `started` within the limit:
// the session ends, the helper is released (and so stopped and reaped) and
// the user is told. Events the helper may still write belong to a session
// that is over and are ignored.
void watch_start(std::weak_ptr<state::App> weak_app, std::string recording_id) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(start_timeout_ms.load());
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The strong reference lasts for one pass only, so this thread does not keep App alive through
    // the whole wait; once App is gone, the thread ends.
    const std::shared_ptr<state::App> app = weak_app.lock();
    if (!app) return;
    std::unique_ptr<recorder::RecorderControl> released;
    {
      auto session = app->state().session.lock();
      const bool same = session->session_record && session->session_record->recording_id == recording_id;
      if (!same || session->phase != RecPhase::starting) return;
      // Checked about every 50 ms: with the default of 10 s, the first pass at or after 10 s gives
      // up. `continue` also releases the lock and the reference.
      if (std::chrono::steady_clock::now() < deadline) continue;
      session->session_record.reset();
      session->restart_requested = false;
      session->stop_requested = false;
      released = std::move(session->control);
    }
    // Released before the phase returns to idle, so the old control object is gone before a new
    // start can pass the busy check.
    released.reset();
    set_phase(*app, RecPhase::idle);
    report_error(*app, "start_timeout", "录制助手没有响应，录制已停止");
    return;
  }
}

}  // namespace

void set_start_timeout(std::chrono::milliseconds timeout) { start_timeout_ms = timeout.count(); }

shell::Outcome start_recording(const std::shared_ptr<state::App>& app, const BeginRequest& req) {
  state::AppState& state = app->state();
  // An early answer that spares the display search and leaves the overlays alone; the check under
  // the lock below is the one that decides.
  if (is_busy(current_phase(state))) return shell::fail(busy_text);

  const std::optional<recorder::MonitorInfo> display = recorder::find_display(*app, req.monitor_id);
  if (!display) return shell::fail(no_display_text);

  destroy_region_overlays(*app);
  store_settings(state, req, *display);

  const std::string recording_id = base::new_uuid_v4();
  const std::filesystem::path raw_dir = state.data_dir / "raw";
  std::error_code ec;
  std::filesystem::create_directories(raw_dir, ec);
  if (ec) return shell::fail(ec.message());
  const std::filesystem::path output = raw_dir / (recording_id + ".mov");

  {
    auto session = state.session.lock();
    // Another start may have committed since the first check.
    if (is_busy(session->phase)) return shell::fail(busy_text);
    // Written under the same lock as the check above, so a second start sees starting and fails.
    // notify_state follows once the lock is free.
    session->duration = 0;
    session->paused = false;
    session->phase = RecPhase::starting;
    session->session_record = SessionRecord{req, recording_id, *display};
    session->restart_requested = false;
    session->stop_requested = false;
  }
  notify_state(*app);

  // The session is already committed, so a failure from here on needs roll_back before the return,
  // or the session would stay busy.
  if (!display->display_id) {
    roll_back(*app, recording_id);
    return shell::fail(no_display_text);
  }

  std::string codec, mic_device;
  {
    auto settings = state.user_settings.read();
    codec = settings->codec;
    mic_device = settings->mic_device;
  }
  const std::string config = recording_config_text(
      {req, *display->display_id, codec, mic_device, output.string(), static_cast<std::int64_t>(::getpid())});

  base::SpawnOptions options;
  options.argv = {recorder::helper_path().string(), "record", config};
  options.pipe_stdin = true;
  std::string spawn_error;
  std::unique_ptr<base::ChildProcess> child = base::ChildProcess::spawn(options, &spawn_error);
  if (!child) {
    base::log::error(log_target, "录制助手无法启动: {}", spawn_error);
    roll_back(*app, recording_id);
    return shell::fail(no_helper_text);
  }

  std::unique_ptr<recorder::RecorderControl> control;
  try {
    // The callback holds App weakly, so it does not keep App alive, and an event that comes after
    // App is gone is dropped. The captured id ties each event to this recording.
    std::weak_ptr<state::App> weak_app = app;
    control = recorder::take_over_record_child(std::move(child), [weak_app, recording_id](recorder::CaptureEvent e) {
      if (const std::shared_ptr<state::App> app = weak_app.lock()) on_capture_event(app, recording_id, std::move(e));
    });
  } catch (const std::system_error& e) {
    no_thread(e.what());
  }

  std::unique_ptr<recorder::RecorderControl> released;
  bool ours = false;
  {
    auto session = state.session.lock();
    // Events can arrive before the control object is stored, so the session may have ended or been
    // replaced by now.
    ours = session->session_record && session->session_record->recording_id == recording_id;
    if (ours) {
      released = std::move(session->control);
      session->control = std::move(control);
      // Looked at under the same lock that stores the control, so a stop request cannot slip in
      // unseen between the two.
      if (session->stop_requested) {
        session->stop_requested = false;
        std::string error;
        (void)session->control->stop(&error);
      }
    } else {
      // The session already ended (the helper failed at once); its child
      // is released here, which stops and reaps it.
      released = std::move(control);
    }
  }
  released.reset();
  if (ours) {
    try {
      std::thread(watch_start, std::weak_ptr<state::App>(app), recording_id).detach();
    } catch (const std::system_error& e) {
      no_thread(e.what());
    }
  }
  return {};
}

shell::IpcAnswer begin_recording_command(const commands::CommandContext& ctx, BeginRequest req) {
  if (auto started = start_recording(ctx.app, req); !started) return shell::IpcAnswer::reject(started.error());
  return commands::reply_null();
}

}  // namespace session
