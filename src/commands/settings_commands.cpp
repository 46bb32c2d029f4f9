/*
 * Reads, merges and resets the shared settings record and passes changes on to the rest of the
 * program. An update keeps the record from before and after, so that once the lock is released and
 * the settings are persisted it can compare the two and touch shortcuts, login item, Dock, update
 * check and folders only where their fields differ. The page event carries the whole record and
 * goes out even when nothing changed.
 */
#include "commands/settings_commands.h"

#include <optional>

#include "state/app_state.h"
#include "state/settings_json.h"
#include "ui/dock_policy.h"

namespace commands {

nlohmann::ordered_json settings_update_result_to_value(const SettingsUpdateResult& result) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["settings"] = state::settings_to_value(result.settings);
  value["failedShortcuts"] = result.failed_shortcuts;
  return value;
}

bool emit_settings_changed(const state::App& app, const state::Settings& settings) {
  return app.emit_to_windows("settings://changed", state::settings_to_json(settings));
}

shell::IpcAnswer get_settings(const CommandContext& ctx) {
  // The read guard lasts for this statement, so turning the copy into JSON happens without the
  // lock.
  const state::Settings settings = state::clone_settings(*ctx.app->state().user_settings.read());
  return shell::IpcAnswer::json_text(state::settings_to_json(settings));
}

shell::IpcAnswer update_settings(const CommandContext& ctx, nlohmann::json patch) {
  const state::App& app = *ctx.app;
  state::AppState& app_state = app.state();

  std::optional<state::Settings> old_settings;
  std::optional<state::Settings> new_settings;
  {
    auto settings = app_state.user_settings.write();
    std::string error;
    new_settings = state::apply_settings_patch(*settings, patch, &error);
    // Returns before anything is stored, so a bad patch leaves the old settings whole.
    if (!new_settings) return shell::IpcAnswer::reject(error);
    // Done before storing, so the saved, compared and emitted shortcuts are the migrated ones.
    state::migrate_hotkeys(*new_settings);
    // The moved-from record is overwritten under the same lock, so no reader sees it.
    old_settings = std::move(*settings);
    *settings = *new_settings;
  }
  const state::Settings& before = *old_settings;
  const state::Settings& after = *new_settings;

  state::persist_settings(app_state);

  SettingsUpdateResult result{after, {}};
  if (!state::shortcut_maps_equal(before.hotkeys, after.hotkeys)) {
    app.end_shortcut_suspension();
    result.failed_shortcuts = app.apply_shortcuts();
  }
  if (before.launch_at_login != after.launch_at_login) app.set_login_item(after.launch_at_login);
  if (before.show_dock_icon != after.show_dock_icon) ui::apply_dock_policy(app);
  if (before.update_channel != after.update_channel) app.spawn_settings_update_check();
  if (before.save_dir != after.save_dir || before.shot_dir != after.shot_dir) app.refresh_asset_scope();
  emit_settings_changed(app, after);
  app.refresh_tray();
  return reply_value(settings_update_result_to_value(result));
}

shell::IpcAnswer reset_settings(const CommandContext& ctx) {
  const state::App& app = *ctx.app;
  state::AppState& app_state = app.state();

  state::Settings fresh = state::default_settings();
  fresh.onboarded = true;
  {
    auto settings = app_state.user_settings.write();
    // The device id outlives a reset; it is taken under the same lock that replaces the record.
    fresh.device_id = settings->device_id;
    *settings = fresh;
  }
  state::persist_settings(app_state);
  (void)app.apply_shortcuts();  // failures are not reported after a reset
  app.refresh_asset_scope();
  emit_settings_changed(app, fresh);
  return shell::IpcAnswer::json_text(state::settings_to_json(fresh));
}

}  // namespace commands
