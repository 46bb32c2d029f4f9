#include "ui/window_events.h"

#include "shell/shell.h"

namespace ui {

shell::Outcome emit_to_windows(const state::App& app, std::string_view event, std::string_view payload_json) {
  // Any thread: session readers and pool jobs send events too.
  if (!app.emit_to_windows(event, payload_json)) return shell::fail("the event could not be sent");
  return shell::Outcome::success();
}

}  // namespace ui
