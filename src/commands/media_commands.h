#pragma once
// The page commands of the media tools: probing a file and the export jobs.
// Bodies for the command table:
//
//   probe_media                 on the blocking pool (runs ffprobe and waits);
//   start_export, cancel_export on the main thread (no file work, no waiting).
#include <optional>
#include <string>

#include "commands/command_body.h"
#include "library/export_request.h"

namespace commands {

// The MediaInfo of an absolute path to a regular file; rejects with the
// probe's message.
shell::IpcAnswer probe_media_command(const CommandContext& ctx, std::string path);

// Starts an export job and answers its id (a JSON string); the export's own
// problems arrive later as export://error.
shell::IpcAnswer start_export_command(const CommandContext& ctx, library::ExportRequest req,
                                      std::optional<std::string> recording_id);

// Asks a running job to stop; null in every case.
shell::IpcAnswer cancel_export_command(const CommandContext& ctx, std::string job_id);

}  // namespace commands
