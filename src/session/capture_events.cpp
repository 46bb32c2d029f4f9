/*
 * Moves the recording session along as its helper reports events. on_capture_event dispatches on
 * the event's type, and each handler first checks under the session lock that the event belongs to
 * the current recording, updates the shared state, then releases the lock before touching windows,
 * the tray or the pages. A stop hands the session's record to a detached finalize thread; the
 * other endings go straight to idle and may start the same request again on a new thread.
 */
#include "session/capture_events.h"

#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include "base/log.h"
#include "recorder/display_list.h"
#include "session/finalize_thread.h"
#include "session/format_duration.h"
#include "session/rec_state.h"
#include "session/recording_windows.h"
#include "session/report_error.h"
#include "session/start_recording.h"
#include "state/app_state.h"
#include "ui/window_level.h"

namespace session {

namespace {

constexpr std::string_view log_target = "qelvar_lib::session";

// The thread is detached and outlives the caller, so `body` must own what it uses; the callers
// here capture the app pointer and their data by value. If no thread can be created, the process
// logs the error and aborts.
template <class F>
void spawn_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error& e) {
    base::log::error(log_target, "failed to spawn thread: {}", e.what());
    std::abort();
  }
}

// The caller must hold the session lock. This is also false when there is no record, which is how
// events that arrive after on_stopped or on_ended took the record away are ignored.
bool is_current(const SessionState& session, const std::string& recording_id) {
  return session.session_record && session.session_record->recording_id == recording_id;
}

void on_started(const std::shared_ptr<state::App>& app, const std::string& id) {
  recorder::MonitorInfo display;
  std::optional<Rect> rect;
  bool whole_display = false;
  bool show_border = false;
  {
    // Everything the windows need is copied out in this block, so the window work below runs
    // without the session lock.
    auto session = app->state().session.lock();
    if (!is_current(*session, id)) return;
    session->phase = RecPhase::recording;
    display = session->session_record->monitor;
    rect = session->session_record->request.rect;
    // The frame is asked for with the border forced on, so the user's showBorder setting does not
    // affect the answer: no window id and no frame even then means the whole display is being
    // recorded.
    whole_display = !session->session_record->request.window_id && !border_frame(display.width, display.height, rect, true);
    show_border = app->state().user_settings.read()->show_border;
  }
  // An X11 capture cannot leave our own windows out: while a whole display is
  // recorded the bar goes to another display when there is one.
  recorder::MonitorInfo bar_display = display;
  std::optional<Rect> bar_rect = rect;
  if (whole_display) {
    for (const recorder::MonitorInfo& other : recorder::list_displays(*app)) {
      if (other.id == display.id) continue;
      bar_display = other;
      // The rectangle is in the recorded display's local points and would misplace the bar on
      // another display. If no other display is listed, the bar stays on the recorded one with its
      // rectangle.
      bar_rect.reset();
      break;
    }
  }
  close_recbar_window(*app);
  open_recording_window(*app, recbar_window_options(), bar_display,
                        recbar_frame(bar_display.width, bar_display.height, bar_rect), ui::recording_window_level);
  // The frame stays on the recorded display even when the bar has moved; no window is opened when
  // border_frame gives nothing.
  if (const auto frame = border_frame(display.width, display.height, rect, show_border)) {
    close_border_window(*app);
    open_recording_window(*app, border_window_options(), display, *frame, ui::recording_window_level);
  }
  notify_state(*app);
}

void on_tick(const std::shared_ptr<state::App>& app, const std::string& id, const recorder::CaptureTick& tick) {
  {
    auto session = app->state().session.lock();
    if (!is_current(*session, id)) return;
    // A tick refreshes the figures and the paused flag but leaves the phase alone;
    // on_paused_or_resumed changes that.
    session->duration = tick.duration;
    session->paused = tick.paused;
    session->mic_level = tick.mic_level;
    session->system_level = tick.system_level;
  }
  (void)emit_rec_state(*app, rec_state_snapshot(app->state()));
  const bool timer = app->state().user_settings.read()->menubar_timer;
  // The setting is read on each tick, so turning the timer off during a recording clears the title
  // at the next one.
  if (!timer) {
    app->set_tray_title(std::nullopt);
    return;
  }
  const std::string text = format_duration(tick.duration);
  app->set_tray_title(tick.paused ? "⏸ " + text : text);
}

void on_paused_or_resumed(const std::shared_ptr<state::App>& app, const std::string& id, bool paused) {
  {
    auto session = app->state().session.lock();
    if (!is_current(*session, id)) return;
    // The flag and the phase change under one lock, so a reader holding it cannot see them
    // disagree.
    session->paused = paused;
    session->phase = paused ? RecPhase::paused : RecPhase::recording;
  }
  notify_state(*app);
}

void on_stopped(const std::shared_ptr<state::App>& app, const std::string& id, recorder::CaptureStopped stopped) {
  std::optional<SessionRecord> record;
  std::unique_ptr<recorder::RecorderControl> released;
  {
    auto session = app->state().session.lock();
    if (!is_current(*session, id)) return;
    session->phase = RecPhase::finalizing;
    released = std::move(session->control);
    // Moving from an optional leaves it engaged, so the reset on the next line is what makes
    // is_current false for later events of this recording.
    record = std::move(session->session_record);
    session->session_record.reset();
    session->restart_requested = false;  // a restart does not survive a stop
    session->stop_requested = false;
    released.reset();  // under the lock: no control word can overlap the release
  }
  close_recbar_window(*app);
  close_border_window(*app);
  notify_state(*app);
  // The record now belongs to the thread, which returns the phase from finalizing to idle. The
  // lambda is mutable so that the record can be moved on from its capture.
  spawn_detached([app, record = std::move(record), stopped = std::move(stopped)]() mutable {
    finalize_thread_body(app, std::move(record), stopped.path, stopped.codec, stopped.duration, stopped.width,
                         stopped.height, stopped.fps);
  });
}

// cancelled, error, crashed: the session ends at once.
void on_ended(const std::shared_ptr<state::App>& app, const std::string& id, const recorder::CaptureEvent& event) {
  std::optional<SessionRecord> record;
  bool restart = false;
  {
    auto session = app->state().session.lock();
    if (!is_current(*session, id)) return;
    std::unique_ptr<recorder::RecorderControl> released = std::move(session->control);
    // Released while the session lock is held, for the same reason as in on_stopped.
    released.reset();
    record = std::move(session->session_record);
    session->session_record.reset();
    // Read before it is cleared: the flag must survive into the local for the check at the end,
    // yet must not carry over to the next session.
    restart = session->restart_requested;
    session->restart_requested = false;
    session->stop_requested = false;
  }
  close_recbar_window(*app);
  close_border_window(*app);
  // Idle is set before any error is reported and before a restart begins, so a restarted recording
  // does not have its phase overwritten from here.
  set_phase(*app, RecPhase::idle);
  // A cancelled capture matches neither branch and ends without a report.
  if (const auto* error = std::get_if<recorder::CaptureError>(&event)) {
    report_error(*app, error->code, error->message);
  } else if (std::holds_alternative<recorder::CaptureCrashed>(event)) {
    report_error(*app, "crashed", "录制意外中断，已录内容可在「最近录制」中恢复");
  }
  // A requested restart follows whichever of the three endings arrives, an error or crash
  // included, and reuses the old request unchanged.
  if (record && restart) {
    spawn_detached([app, request = record->request] { start_thread_body(app, request); });
  }
}

}  // namespace

void on_capture_event(const std::shared_ptr<state::App>& app, const std::string& recording_id,
                      recorder::CaptureEvent event) {
  // The event is visited as non-const, which lets the stopped event be moved into its handler
  // instead of copied.
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, recorder::CaptureStarted>) {
          on_started(app, recording_id);
        } else if constexpr (std::is_same_v<E, recorder::CaptureTick>) {
          on_tick(app, recording_id, e);
        } else if constexpr (std::is_same_v<E, recorder::CapturePaused>) {
          on_paused_or_resumed(app, recording_id, true);
        } else if constexpr (std::is_same_v<E, recorder::CaptureResumed>) {
          on_paused_or_resumed(app, recording_id, false);
        } else if constexpr (std::is_same_v<E, recorder::CaptureWarning>) {
          // Warnings do not move the session, but a stale helper's are not
          // this session's either.
          {
            auto session = app->state().session.lock();
            if (!is_current(*session, recording_id)) return;
          }
          base::log::warn(log_target, "录制提示 [{}] {}", e.code, e.message);
          (void)emit_code_message(*app, "rec://warning", e.code, e.message);
        } else if constexpr (std::is_same_v<E, recorder::CaptureStopped>) {
          on_stopped(app, recording_id, std::move(e));
        } else {
          // The whole event is passed because on_ended has to tell the endings apart. An
          // alternative added to CaptureEvent without its own branch would land here and end the
          // session.
          on_ended(app, recording_id, event);
        }
      },
      event);
}

void start_thread_body(std::shared_ptr<state::App> app, BeginRequest request) {
  if (auto started = start_recording(app, request); !started) report_error(*app, "start_failed", started.error());
}

}  // namespace session
