#pragma once
// The session's handler of a record child's events: how each event moves
// the phase, the recording bar and frame windows, the menu-bar timer,
// warnings and errors, the hand-over to the finalize thread, and the restart.
//
// on_capture_event runs on the child's event-reader thread, one event at a
// time, with no lock held on entry; it holds the session lock only for short
// updates (with the settings read lock inside it once, for `showBorder`).
#include <memory>
#include <string>

#include "recorder/capture_event.h"
#include "session/begin_request.h"
#include "state/app.h"

namespace session {

// `recording_id` names the session whose helper wrote the event; an event of
// a session that is no longer the current one (a helper of an earlier
// session, or of a start that was given up) is ignored.
void on_capture_event(const std::shared_ptr<state::App>& app, const std::string& recording_id,
                      recorder::CaptureEvent event);

// The restart thread: starts `request` again; a failure is reported with the
// code "start_failed" and the failure's text.
void start_thread_body(std::shared_ptr<state::App> app, BeginRequest request);

}  // namespace session
