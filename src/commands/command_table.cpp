// The command table. Each row: the name, the parameters in the order they are
// taken, where the command runs, and its body. A command whose module has not
// landed yet has `not_implemented` as its body; landing it means putting the
// module's body function in its row.
#include "commands/command_table.h"

#include <algorithm>
#include <vector>

#include "commands/app_info.h"
#include "commands/app_window_commands.h"
#include "commands/log_message.h"
#include "commands/media_commands.h"
#include "commands/overlay_backdrop.h"
#include "commands/screenshot_commands.h"
#include "commands/settings_commands.h"
#include "library/export_request.h"
#include "library/library_commands.h"
#include "library/recovery.h"
#include "recorder/recorder_commands.h"
#include "session/begin_request.h"
#include "session/region_overlays.h"
#include "session/session_controls.h"
#include "session/start_recording.h"
#include "shortcuts/shortcut_commands.h"
#include "updater/update_commands.h"

namespace commands {

namespace {

using arg::any_json;
using arg::boolean;
using arg::optional_record;
using arg::optional_text;
using arg::optional_uint;
using arg::raw_body;
using arg::record;
using arg::text;
// The dispatcher takes the arguments and runs the body of such a row inside run_command itself, so
// a slow body holds up the main thread. Long work in such a row has to be started elsewhere and
// answered through a Later, as open_url does.
constexpr RunMode main_thread = RunMode::main;
constexpr RunMode on_task_pool = RunMode::task_pool;
// The dispatcher posts the whole call to base::blocking_pool(), so the body may wait without
// holding up the main thread. The arguments are decoded on that pool as well, so a decoder named
// in such a row, for example session::decode_begin_request, must not count on running on the main
// thread.
constexpr RunMode on_blocking_pool = RunMode::blocking_pool;

// Names and keys are kept as string views, so they must be literals or otherwise live as long as
// the process. Parameter order matters twice: it must match the body's parameters, which command()
// checks at compile time, and the first one that fails decides the rejection text. A
// delete_recording call with an empty object is thus refused for "id", not for "deleteFile". Two
// neighbouring text parameters, as in rename_recording, can be swapped without a compile error.
// Names must be unique, because a lookup stops at the first matching row.
std::vector<Command> build_table() {
  return {
      command("app_info", args(), main_thread, app_info),
      command("get_settings", args(), main_thread, get_settings),
      command("update_settings", args(any_json("patch")), main_thread, update_settings),
      command("reset_settings", args(), main_thread, reset_settings),
      command("get_monitors", args(), main_thread, recorder::get_monitors_command),
      command("get_monitor", args(text("id")), main_thread, recorder::get_monitor_command),
      command("start_selection", args(optional_text("mode")), main_thread, session::start_selection_command),
      command("cancel_selection", args(), main_thread, session::cancel_selection_command),
      command("overlay_focus", args(text("monitorId")), main_thread, overlay_focus),
      command("overlay_backdrop", args(text("monitorId")), on_blocking_pool, overlay_backdrop),
      command("overlay_request", args(), main_thread, session::overlay_request_command),
      command("begin_recording", args(record("req", session::decode_begin_request)), on_blocking_pool,
              session::begin_recording_command),
      command("pause_recording", args(), main_thread, session::pause_recording_command),
      command("resume_recording", args(), main_thread, session::resume_recording_command),
      command("stop_recording", args(), main_thread, session::stop_recording_command),
      command("cancel_recording", args(), main_thread, session::cancel_recording_command),
      command("restart_recording", args(), main_thread, session::restart_recording_command),
      command("recording_status", args(), main_thread, session::recording_status_command),
      command("list_windows", args(), on_blocking_pool, recorder::list_windows_command),
      command("list_mics", args(), on_blocking_pool, recorder::list_mics_command),
      command("get_permissions", args(), on_blocking_pool, recorder::get_permissions_command),
      command("request_permission", args(text("kind")), on_blocking_pool, recorder::request_permission_command),
      command("open_privacy_settings", args(text("kind")), main_thread, recorder::open_privacy_settings_command),
      command("list_recordings", args(), main_thread, library::list_recordings_command),
      command("get_recording", args(text("id")), main_thread, library::get_recording_command),
      command("delete_recording", args(text("id"), boolean("deleteFile")), main_thread,
              library::delete_recording_command),
      command("rename_recording", args(text("id"), text("name")), main_thread, library::rename_recording_command),
      command("reveal_path", args(text("path")), main_thread, reveal_path),
      command("open_path", args(text("path")), main_thread, open_path),
      command("open_url", args(text("url")), main_thread, open_url),
      command("copy_file", args(text("path")), main_thread, library::copy_file_command),
      command("open_editor", args(text("id")), main_thread, open_editor),
      command("show_main", args(optional_text("tab")), main_thread, show_main),
      command("close_toast", args(), main_thread, close_toast),
      command("window_hidden", args(), main_thread, window_hidden),
      command("probe_media", args(text("path")), on_blocking_pool, probe_media_command),
      command("recover_recordings", args(), on_blocking_pool, library::recover_recordings_command),
      command("pending_recoveries", args(), main_thread, library::pending_recoveries_command),
      command("suggest_export_path", args(text("id"), text("format"), optional_text("suffix")), main_thread,
              library::suggest_export_path_command),
      command("start_export", args(record("req", library::decode_export_request), optional_text("recordingId")),
              main_thread, start_export_command),
      command("cancel_export", args(text("jobId")), main_thread, cancel_export_command),
      command("update_state", args(), main_thread, updater::update_state_command),
      command("check_update", args(), on_blocking_pool, updater::check_update_command),
      command("download_update", args(), on_blocking_pool, updater::download_update_command),
      command("install_update", args(), main_thread, updater::install_update_command),
      command("skip_update", args(), main_thread, updater::skip_update_command),
      command("show_update_window", args(), main_thread, updater::show_update_window_command),
      command("quit_app", args(), main_thread, quit_app),
      command("start_screenshot", args(optional_uint("delay"), optional_text("mode")), main_thread, start_screenshot),
      command("suspend_shortcuts", args(boolean("on")), main_thread, shortcuts::suspend_shortcuts_command),
      command("default_shortcuts", args(), main_thread, shortcuts::default_shortcuts_command),
      command("open_keyboard_settings", args(), main_thread, shortcuts::open_keyboard_settings_command),
      command("shot_context", args(text("monitorId")), main_thread, shot_context),
      command("shot_image", args(text("monitorId")), on_blocking_pool, shot_image),
      command("shot_focus", args(text("monitorId")), main_thread, shot_focus),
      command("shot_cancel", args(), main_thread, shot_cancel),
      command("shot_finish", args(raw_body()), on_blocking_pool, shot_finish),
      command("shot_ocr", args(raw_body()), on_blocking_pool, shot_ocr),
      command("shot_to_record", args(text("monitorId"), optional_record("rect", session::decode_rect)), main_thread,
              shot_to_record),
      command("copy_image", args(text("path")), on_blocking_pool, copy_image),
      command("copy_text", args(text("text")), on_blocking_pool, copy_text),
      command("save_image_copy", args(text("path")), on_blocking_pool, save_image_copy),
      command("ocr_image", args(text("path")), on_blocking_pool, ocr_image),
      command("log_message", args(text("level"), text("message")), main_thread, log_message),
  };
}

// Never destroyed: a late call may still look a command up while the process
// exits.
const std::vector<Command>& table() {
  // The static initialiser runs once even when several threads arrive together, and later callers
  // get the finished table. Since the vector is const and never freed, its rows don't move, and
  // pointers and spans into it stay valid for the rest of the process.
  static const std::vector<Command>* commands = new std::vector<Command>(build_table());
  return *commands;
}

// Shortest and longest command names: anything outside never matches.
struct NameLengths {
  // Both bounds are inclusive and count bytes, as string_view::size() does.
  std::size_t shortest = 0;
  std::size_t longest = 0;
};

// Derives the bounds from the rows, so adding or renaming a command needs no change here.
NameLengths name_lengths() {
  // The starting values are the opposite extremes, so the first row sets both bounds. With
  // app_info (8 bytes) they become 8 and 8, then get_settings (12 bytes) raises the longest to 12.
  NameLengths lengths{SIZE_MAX, 0};
  for (const Command& c : table()) {
    lengths.shortest = std::min(lengths.shortest, c.name.size());
    lengths.longest = std::max(lengths.longest, c.name.size());
  }
  return lengths;
}

}  // namespace

// The span refers to the table's own storage and copies no row, so a caller may keep it.
std::span<const Command> command_table() { return table(); }

// Returns a pointer to the table's own row, which the caller must not free. For null,
// invoke_handler returns false without having moved the call or its resolver, so its caller still
// holds both. The first lookup also builds the table, by way of name_lengths().
const Command* find_command(std::string_view name) {
  static const NameLengths lengths = name_lengths();
  // Turns away names that cannot match before the scan. With the present rows the bounds are 8 and
  // 22 (open_keyboard_settings), so "quit" with 4 bytes returns here, while quit_app with 8 goes
  // on.
  if (name.size() < lengths.shortest || name.size() > lengths.longest) return nullptr;
  // The loop variable has to stay a reference: the address returned below must be that of the row
  // in the table, not of a copy that ends with the iteration.
  for (const Command& c : table()) {
    // The comparison is case-sensitive and trims nothing, so "Quit_app" passes the length check
    // but matches no row.
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  // Reached by a name of plausible length that no row carries.
  return nullptr;
}

}  // namespace commands
