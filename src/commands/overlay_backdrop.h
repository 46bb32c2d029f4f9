#pragma once
// The frozen image beneath a selection overlay on a desktop without a
// compositor, where a see-through window would be painted black: the capture
// helper takes every display once per selection (the overlays ask while they
// are still hidden; any on screen step aside first), and each overlay is
// served its own display's picture (JPEG bytes, or BMP should encoding fail).
//
// Runs on the blocking pool. Calls are serialised; the overlays of one
// selection ask within moments of each other, so one capture serves them all.
#include <string>

#include "commands/command_body.h"

namespace commands {

shell::IpcAnswer overlay_backdrop(const CommandContext& ctx, std::string monitor_id);

}  // namespace commands
