#pragma once
// Steering the session: opening and leaving the region selection, and the
// control words of a running recording. The controls only write a word to
// the helper; the phase moves when the helper answers with its event.
//
// Any thread, with no lock of AppState held (the screenshot worker, the tray,
// the shortcuts, the quit logic and the self-test call these besides the
// commands). The control word is written under the session lock.
#include <string>
#include <string_view>

#include "commands/command_body.h"
#include "shell/result.h"
#include "state/app.h"

namespace session {

// Each fails with "当前没有在录制" when no helper runs, else with the failure
// of writing the word.
shell::Outcome session_pause(const state::App& app);
shell::Outcome session_resume(const state::App& app);
shell::Outcome session_stop(const state::App& app);
shell::Outcome session_cancel(const state::App& app);
// Resume when the session is paused, else pause.
shell::Outcome toggle_pause(const state::App& app);
// Marks a started session for a restart, then cancels it; the next session
// starts when the helper reports the cancellation.
shell::Outcome session_restart(const state::App& app);

// Opens the region selection in `mode` ("region", "fullscreen", "window";
// passed on unchecked). Does nothing while busy; re-opens while selecting.
void begin_recording_flow(const state::App& app, std::string_view mode);
// Closes the selection overlays and, when selecting, returns to idle.
void reset_before_capture(const state::App& app);
// The same, for callers that think of it as leaving the selection.
void cancel_selection(const state::App& app);

// Command bodies (main thread).
shell::IpcAnswer start_selection_command(const commands::CommandContext& ctx, std::optional<std::string> mode);
shell::IpcAnswer cancel_selection_command(const commands::CommandContext& ctx);
shell::IpcAnswer pause_recording_command(const commands::CommandContext& ctx);
shell::IpcAnswer resume_recording_command(const commands::CommandContext& ctx);
shell::IpcAnswer stop_recording_command(const commands::CommandContext& ctx);
shell::IpcAnswer cancel_recording_command(const commands::CommandContext& ctx);
shell::IpcAnswer restart_recording_command(const commands::CommandContext& ctx);
shell::IpcAnswer recording_status_command(const commands::CommandContext& ctx);

}  // namespace session
