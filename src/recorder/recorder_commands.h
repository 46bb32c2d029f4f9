#pragma once
// The page commands of the display list and of the helper's window,
// microphone and permission queries. Bodies for the command table:
//
//   get_monitors, get_monitor, open_privacy_settings  run on the main thread;
//   list_windows, list_mics, get_permissions, request_permission  on the
//   blocking pool (each runs the capture helper and waits for it).
#include <string>

#include "commands/command_body.h"

namespace recorder {

// Every display as a MonitorInfo array; never fails.
shell::IpcAnswer get_monitors_command(const commands::CommandContext& ctx);
// The display with that id, or null.
shell::IpcAnswer get_monitor_command(const commands::CommandContext& ctx, std::string id);
// Arrays of WindowInfo / MicInfo; empty when the helper fails.
shell::IpcAnswer list_windows_command(const commands::CommandContext& ctx);
shell::IpcAnswer list_mics_command(const commands::CommandContext& ctx);
// Permissions; screen false and microphone "" when the helper fails.
shell::IpcAnswer get_permissions_command(const commands::CommandContext& ctx);
shell::IpcAnswer request_permission_command(const commands::CommandContext& ctx, std::string kind);
// Opens the desktop's sound ("microphone") or privacy settings; null. Rejects
// with the system's text when the settings program cannot be started.
shell::IpcAnswer open_privacy_settings_command(const commands::CommandContext& ctx, std::string kind);

}  // namespace recorder
