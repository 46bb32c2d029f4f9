#pragma once
// The editor window (label `editor`): one at a time; built on first use and
// destroyed when the user closes it. Opening another recording while it
// exists re-targets it through the event `editor:open`.
//
// Any thread: the window calls go through the shell to the main thread.
#include <string>

#include "state/app.h"
#include "shell/window_options.h"

namespace ui {

inline constexpr const char* editor_window_label = "editor";

// What the editor is built with for `recording_id` (percent-encoded in the URL).
shell::WindowOptions editor_window_options(const std::string& recording_id);

// Shows the editor for the recording: an existing one gets `editor:open` with
// the id, then is unminimised, shown and focused; otherwise a new one is
// built for it (a build failure is silently the end of it). The task-bar
// policy turns on.
void open_editor_window(const state::App& app, const std::string& recording_id);

}  // namespace ui
