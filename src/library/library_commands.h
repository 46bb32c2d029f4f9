#pragma once
// The page commands on the library. Bodies for the command table; each runs
// on the main thread and holds the library mutex only for its list
// operations (file moves, renames and the clipboard happen outside it).
//
//   list_recordings      every item after pruning, newest first
//   get_recording        the item, or null
//   delete_recording     removes the item (its files to the trash on request)
//   rename_recording     renames the output file and the item
//   copy_file            a file reference on the clipboard (at most 2 s)
//   suggest_export_path  a free path for an export of the recording
#include <optional>
#include <string>

#include "commands/command_body.h"

namespace library {

shell::IpcAnswer list_recordings_command(const commands::CommandContext& ctx);
shell::IpcAnswer get_recording_command(const commands::CommandContext& ctx, std::string id);
shell::IpcAnswer delete_recording_command(const commands::CommandContext& ctx, std::string id, bool delete_file);
shell::IpcAnswer rename_recording_command(const commands::CommandContext& ctx, std::string id, std::string name);
shell::IpcAnswer copy_file_command(const commands::CommandContext& ctx, std::string path);
shell::IpcAnswer suggest_export_path_command(const commands::CommandContext& ctx, std::string id, std::string format,
                                             std::optional<std::string> suffix);

}  // namespace library
