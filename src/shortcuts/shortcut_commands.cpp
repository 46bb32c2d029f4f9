/*
 * Adapts the shortcut functions to the command table: each body calls one piece of work and wraps
 * its result as an IPC answer.
 */
#include "shortcuts/shortcut_commands.h"

#include <nlohmann/json.hpp>

#include "shortcuts/global_shortcuts.h"
#include "shortcuts/keyboard_settings.h"
#include "state/settings.h"

namespace shortcuts {

shell::IpcAnswer suspend_shortcuts_command(const commands::CommandContext& ctx, bool on) {
  suspend_shortcuts(ctx.app, on);
  return commands::reply_null();
}

// Reads the built-in tables, not the user's settings, so the answer is the same whatever has been
// customised.
shell::IpcAnswer default_shortcuts_command(const commands::CommandContext&) {
  auto map_json = [](const state::ShortcutMap& map) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [action, text] : map) out[action] = text;
    return out;
  };
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["hotkeys"] = map_json(state::shortcut_map_from_table(state::default_hotkeys_table));
  answer["shotKeys"] = map_json(state::shortcut_map_from_table(state::default_shot_keys_table));
  return commands::reply_value(answer);
}

shell::IpcAnswer open_keyboard_settings_command(const commands::CommandContext&) {
  std::string error;
  // Rejects only when a program was found but could not be started.
  if (!open_keyboard_settings(&error)) return shell::IpcAnswer::reject(error);
  return commands::reply_null();
}

}  // namespace shortcuts
