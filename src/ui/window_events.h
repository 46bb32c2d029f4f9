#pragma once
// Events from the core to every page. Any thread; never waits for the pages.
#include <string_view>

#include "state/app.h"
#include "shell/result.h"

namespace ui {

// Sends `event` with `payload_json` (one JSON value as text) to every window.
// Fails with the shell's reason (an unusable name or payload), or when there
// is no desktop.
shell::Outcome emit_to_windows(const state::App& app, std::string_view event, std::string_view payload_json);

}  // namespace ui
