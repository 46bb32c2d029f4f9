/*
 * Answers page commands: each query body runs a display or helper query and wraps its serialized
 * result in a reply. The helper bodies have no failure branch of their own, so only
 * open_privacy_settings_command() rejects.
 */
#include "recorder/recorder_commands.h"

#include "recorder/display_list.h"
#include "recorder/helper_queries.h"
#include "recorder/monitor_info_json.h"
#include "recorder/privacy_settings.h"
#include "recorder/window_info_json.h"

namespace recorder {

shell::IpcAnswer get_monitors_command(const commands::CommandContext& ctx) {
  return commands::reply_value(serialize_monitor_list(list_displays(*ctx.app)));
}

shell::IpcAnswer get_monitor_command(const commands::CommandContext& ctx, std::string id) {
  const auto monitor = find_display(*ctx.app, id);
  // An unknown id is no rejection: the page has to check for null, for example after a display was
  // unplugged.
  return monitor ? commands::reply_value(serialize_monitor(*monitor)) : commands::reply_null();
}

shell::IpcAnswer list_windows_command(const commands::CommandContext&) {
  return commands::reply_value(serialize_window_list(list_windows_task()));
}

shell::IpcAnswer list_mics_command(const commands::CommandContext&) {
  return commands::reply_value(serialize_mic_list(list_mics_task()));
}

shell::IpcAnswer get_permissions_command(const commands::CommandContext&) {
  return commands::reply_value(serialize_permissions(get_permissions_task()));
}

shell::IpcAnswer request_permission_command(const commands::CommandContext&, std::string kind) {
  return commands::reply_value(serialize_permissions(request_permission_task(kind)));
}

shell::IpcAnswer open_privacy_settings_command(const commands::CommandContext&, std::string kind) {
  std::string error;
  // A missing settings program counts as success in open_privacy_settings(), so the page gets null
  // in that case too.
  if (!open_privacy_settings(kind, &error)) return shell::IpcAnswer::reject(error);
  return commands::reply_null();
}

}  // namespace recorder
