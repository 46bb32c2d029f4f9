#pragma once
// Reading, changing and resetting the settings from the pages
// (`get_settings`, `update_settings`, `reset_settings`) and the
// `settings://changed` event. The bodies run on the main thread; each holds
// the settings write lock only while it reads, merges and stores the record,
// and does everything else (saving, shortcuts, login item, Dock, tray, event)
// with no lock held. The task bar and the event go straight to ui/; the
// shortcuts, login item, update check and tray, whose modules sit beside or
// above the commands, through the application handle's hooks.
#include <string>
#include <vector>

#include "commands/command_body.h"
#include "state/settings.h"

namespace commands {

// The answer of update_settings. JSON keys in order: settings, failedShortcuts.
struct SettingsUpdateResult {
  state::Settings settings;
  std::vector<std::string> failed_shortcuts;  // accelerators that could not be registered
};

nlohmann::ordered_json settings_update_result_to_value(const SettingsUpdateResult& result);

// Sends `settings://changed` with the settings' compact JSON to every window.
// False when it could not be sent (callers ignore it).
bool emit_settings_changed(const state::App& app, const state::Settings& settings);

// Command bodies.
shell::IpcAnswer get_settings(const CommandContext& ctx);
shell::IpcAnswer update_settings(const CommandContext& ctx, nlohmann::json patch);
shell::IpcAnswer reset_settings(const CommandContext& ctx);

}  // namespace commands
