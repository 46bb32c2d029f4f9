#pragma once
// Starting a recording: from a BeginRequest to a running
// `qelvar-capture record` child whose events drive the session.
//
// start_recording blocks (it may list the displays through the helper, waits
// for the settings file and starts a process): call it off the main thread,
// with no lock of AppState held. It takes the session lock three times (the
// busy check, the commit, storing the control) and never across the settings
// write, the folder creation or the process start. Two calls at once never
// both record: the commit checks again that no other session got there first.
#include <chrono>
#include <memory>
#include <string>

#include "commands/command_body.h"
#include "session/begin_request.h"
#include "shell/result.h"
#include "state/app.h"

namespace session {

// Fails with exactly one of: "正在录制中", "找不到显示器，请重新选择", the
// system's text for a `raw` folder that cannot be made, "无法启动录制助手".
// Succeeds once the helper process runs (its `started` event comes later).
shell::Outcome start_recording(const std::shared_ptr<state::App>& app, const BeginRequest& req);

// How long a helper may take to report `started` before the session gives up
// on it: longer than the helper's own limit for a first frame (6 s).
inline constexpr std::chrono::milliseconds default_start_timeout{10'000};
// The limit every start from now on uses (tests shorten it).
void set_start_timeout(std::chrono::milliseconds timeout);

// The command begin_recording (its body runs on the blocking pool).
shell::IpcAnswer begin_recording_command(const commands::CommandContext& ctx, BeginRequest req);

}  // namespace session
