#include "ui/window_events.h"

#include "shell/shell.h"

namespace ui {

shell::Outcome emit_to_windows(const state::App& app, std::string_view event, std::string_view payload_json) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return shell::fail("no desktop");
  return desktop->windows().emit(event, payload_json);
}

}  // namespace ui
