#pragma once
// Events from the core to every page. Any thread; never waits for the pages.
#include <string_view>

#include "state/app.h"
#include "shell/result.h"

namespace ui {

// Sends `event` with `payload_json` (one JSON value as text) to every window,
// through App::emit_to_windows. Fails when it could not be sent (an unusable
// name or payload, or no desktop).
shell::Outcome emit_to_windows(const state::App& app, std::string_view event, std::string_view payload_json);

}  // namespace ui
