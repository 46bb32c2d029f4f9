/*
 * Opens and closes the region selection and sends control words to a running recording. The pause,
 * resume, stop and cancel calls share send_word, which receives the wanted method as a member
 * pointer; their command bodies turn the outcome into an IPC answer. These functions take the
 * session lock themselves, so a caller must not already hold it.
 */
#include "session/session_controls.h"

#include "recorder/recorder_control.h"
#include "session/rec_state.h"
#include "session/region_overlays.h"
#include "session/start_recording.h"
#include "state/app_state.h"
#include "ui/toast_window.h"

namespace session {

namespace {

using Word = bool (recorder::RecorderControl::*)(std::string*);

shell::Outcome send_word(const state::App& app, Word word) {
  // The lock stays held while the word is written. roll_back and watch_start move the control
  // object out under this same lock, so it cannot vanish in the middle of the call.
  auto session = app.state().session.lock();
  if (!session->control) return shell::fail("当前没有在录制");
  std::string error;
  if (!((*session->control).*word)(&error)) return shell::fail(error);
  return {};
}

shell::IpcAnswer answer(const shell::Outcome& outcome) {
  if (!outcome) return shell::IpcAnswer::reject(outcome.error());
  return commands::reply_null();
}

}  // namespace

shell::Outcome session_pause(const state::App& app) { return send_word(app, &recorder::RecorderControl::pause); }
shell::Outcome session_resume(const state::App& app) { return send_word(app, &recorder::RecorderControl::resume); }
shell::Outcome session_stop(const state::App& app) { return send_word(app, &recorder::RecorderControl::stop); }
shell::Outcome session_cancel(const state::App& app) { return send_word(app, &recorder::RecorderControl::cancel); }

shell::Outcome toggle_pause(const state::App& app) {
  // The temporary lock ends with this statement, before send_word locks the session again.
  const bool paused = app.state().session.lock()->paused;
  return paused ? session_resume(app) : session_pause(app);
}

shell::Outcome session_restart(const state::App& app) {
  {
    // The flag is set before the cancel word goes out, so it is in place when the helper's answer
    // arrives. The inner block frees the lock that session_cancel needs.
    auto session = app.state().session.lock();
    if (session->session_record) session->restart_requested = true;
  }
  return session_cancel(app);
}

void begin_recording_flow(const state::App& app, std::string_view mode) {
  const RecPhase phase = current_phase(app.state());
  if (is_busy(phase)) return;
  if (phase == RecPhase::selecting) close_region_overlays(app);
  ui::close_toast_window(app);
  set_phase(app, RecPhase::selecting);
  open_region_overlays(app, mode);
}

void reset_before_capture(const state::App& app) {
  close_region_overlays(app);
  // Only selecting falls back to idle; a phase such as recording is kept, although the overlays
  // are closed in either case.
  if (current_phase(app.state()) == RecPhase::selecting) set_phase(app, RecPhase::idle);
}

void cancel_selection(const state::App& app) { reset_before_capture(app); }

shell::IpcAnswer start_selection_command(const commands::CommandContext& ctx, std::optional<std::string> mode) {
  // A missing mode means "region". The answer is null even when a busy session made the flow
  // return early.
  begin_recording_flow(*ctx.app, mode.value_or("region"));
  return commands::reply_null();
}

shell::IpcAnswer cancel_selection_command(const commands::CommandContext& ctx) {
  cancel_selection(*ctx.app);
  return commands::reply_null();
}

shell::IpcAnswer pause_recording_command(const commands::CommandContext& ctx) { return answer(session_pause(*ctx.app)); }
shell::IpcAnswer resume_recording_command(const commands::CommandContext& ctx) {
  return answer(session_resume(*ctx.app));
}
shell::IpcAnswer stop_recording_command(const commands::CommandContext& ctx) { return answer(session_stop(*ctx.app)); }
shell::IpcAnswer cancel_recording_command(const commands::CommandContext& ctx) {
  return answer(session_cancel(*ctx.app));
}
shell::IpcAnswer restart_recording_command(const commands::CommandContext& ctx) {
  return answer(session_restart(*ctx.app));
}

shell::IpcAnswer recording_status_command(const commands::CommandContext& ctx) {
  return commands::reply_value(rec_state_json(rec_state_snapshot(ctx.app->state())));
}

}  // namespace session
