#pragma once
// Test runs only (--automation): lets WebKitWebDriver drive our windows, and
// offers the pages two test commands that exist nowhere else:
//   automation.echo  answers what arrived: {size, sha256, contentType,
//                    headers (the x-* ones)}; with the header x-echo-body the
//                    raw body itself comes back instead.
//   automation.emit  {event, payload, label?}: sends the event to one window
//                    or to all, through the same path as the core's events.
// Main thread only.
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/ipc.h"
#include "shell/linux/gtk_windows.h"

namespace shell::gtk {

// Allows automation on the context and answers the session's requests for a
// browsing context with our main window's view (else the first window's).
void enable_automation(WebKitWebContext* context, GtkWindows& windows, std::string_view program_name);

bool is_automation_command(std::string_view command);
void run_automation_command(GtkWindows& windows, IpcCall call, IpcResolver resolver);

}  // namespace shell::gtk
