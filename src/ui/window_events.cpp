#include "ui/window_events.h"

#include "shell/shell.h"

namespace ui {

shell::Outcome emit_to_windows(const state::App& app, std::string_view event, std::string_view payload_json) {
  // Any thread: session readers and pool jobs send events too.
  const state::DesktopUse desktop = app.desktop();
  if (!desktop) return shell::fail("no desktop");
  return desktop->windows().emit(event, payload_json);
}

}  // namespace ui
