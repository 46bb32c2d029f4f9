#pragma once
// The shortcut commands for the command table; all run on the main thread.
//
//   suspend_shortcuts {on}   suspends (true) or restores (false) the global
//                            shortcuts; null.
//   default_shortcuts        {hotkeys, shotKeys}: the built-in maps.
//   open_keyboard_settings   opens the desktop's keyboard settings, where its
//                            own screenshot keys can be switched off; null.
#include "commands/command_body.h"

namespace shortcuts {

shell::IpcAnswer suspend_shortcuts_command(const commands::CommandContext& ctx, bool on);
shell::IpcAnswer default_shortcuts_command(const commands::CommandContext& ctx);
shell::IpcAnswer open_keyboard_settings_command(const commands::CommandContext& ctx);

}  // namespace shortcuts
