#pragma once
// The command permissions of the windows: one capability for every window
// label ("*"), for the application's own pages only. The shell checks every
// page call against it before anything runs.
//
// Application commands are the core's 64 IPC commands, named as in the command
// table (a test holds the two, and the pages' API, equal). Shell commands are the
// shell's own window and dialog operations the pages reach directly; their
// names carry a dot ("window.close"), which no application command has. Any
// other shell operation (setting always-on-top, decorations, full screen, the
// opener's or the updater's own operations, …) is refused: the pages reach
// those features only through application commands.
#include <algorithm>
#include <array>
#include <string_view>

namespace config {

inline constexpr std::array<std::string_view, 64> application_commands = {
    "app_info", "get_settings", "update_settings", "reset_settings",
    "get_monitors", "get_monitor", "start_selection", "cancel_selection",
    "overlay_focus", "begin_recording", "pause_recording", "resume_recording",
    "stop_recording", "cancel_recording", "restart_recording", "recording_status",
    "list_windows", "list_mics", "get_permissions", "request_permission",
    "open_privacy_settings", "list_recordings", "get_recording", "delete_recording",
    "rename_recording", "reveal_path", "open_path", "open_url",
    "copy_file", "open_editor", "show_main", "close_toast",
    "window_hidden", "probe_media", "recover_recordings", "pending_recoveries",
    "suggest_export_path", "start_export", "cancel_export", "update_state",
    "check_update", "download_update", "install_update", "skip_update",
    "show_update_window", "quit_app", "start_screenshot", "suspend_shortcuts",
    "default_shortcuts", "open_keyboard_settings", "shot_context", "shot_image",
    "shot_focus", "shot_cancel", "shot_finish", "shot_ocr",
    "shot_to_record", "copy_image", "copy_text", "save_image_copy",
    "ocr_image", "log_message", "overlay_backdrop", "overlay_request",};

inline constexpr std::array<std::string_view, 45> shell_commands = {
    // Window queries and the title-bar double-click.
    "window.activity_name", "window.available_monitors", "window.current_monitor", "window.cursor_position",
    "window.get_all_windows", "window.inner_position", "window.inner_size", "window.internal_toggle_maximize",
    "window.is_always_on_top", "window.is_closable", "window.is_decorated", "window.is_enabled",
    "window.is_focused", "window.is_fullscreen", "window.is_maximizable", "window.is_maximized",
    "window.is_minimizable", "window.is_minimized", "window.is_resizable", "window.is_visible",
    "window.monitor_from_point", "window.outer_position", "window.outer_size", "window.primary_monitor",
    "window.scale_factor", "window.scene_identifier", "window.theme", "window.title",
    // What any window may do to itself.
    "window.close", "window.destroy", "window.hide", "window.minimize", "window.set_focus",
    "window.set_ignore_cursor_events", "window.set_position", "window.set_size", "window.set_title",
    "window.show", "window.start_dragging", "window.toggle_maximize",
    // A dot the shell draws over the page (see src/shell/linux/status_dot.h).
    "window.set_status_dot",
    // The page's bridge: the events the page listens to.
    "window.listen_events",
    // Native dialogs.
    "dialog.message", "dialog.open", "dialog.save",
};

struct Capability {
  std::string_view windows;  // label pattern: "*" matches any run of characters
  const std::string_view* application_begin;
  const std::string_view* application_end;
  const std::string_view* shell_begin;
  const std::string_view* shell_end;
};

inline constexpr std::array<Capability, 1> capabilities = {{
    {"*", application_commands.data(), application_commands.data() + application_commands.size(),
     shell_commands.data(), shell_commands.data() + shell_commands.size()},
}};

// Glob match of a window label against a capability's pattern.
constexpr bool label_matches(std::string_view pattern, std::string_view label) {
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

constexpr bool is_shell_command_name(std::string_view command) {
  return command.find('.') != std::string_view::npos;
}

enum class CommandAccess {
  application,  // hand it to the core's handler
  shell,        // run the shell's own operation
  refused,      // a shell operation this window may not call
  unknown,      // no such command: "Command {} not found"
};

constexpr CommandAccess command_access(std::string_view window_label, std::string_view command) {
  bool shell = is_shell_command_name(command);
  for (const auto& cap : capabilities) {
    if (!label_matches(cap.windows, window_label)) continue;
    if (shell ? std::find(cap.shell_begin, cap.shell_end, command) != cap.shell_end
              : std::find(cap.application_begin, cap.application_end, command) != cap.application_end)
      return shell ? CommandAccess::shell : CommandAccess::application;
  }
  return shell ? CommandAccess::refused : CommandAccess::unknown;
}

}  // namespace config
